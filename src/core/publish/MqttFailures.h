#pragma once
// What a failed connect to a broker means for the user, from the broker's answer or from the TLS
// library's error, apart from the MQTT library so that the wording is tested without a broker.

#include <string>

namespace kel {

// The cause when the broker's CONNACK refused the login: MQTT 3.1.1 codes 4 (bad user name or
// password) and 5 (not authorised), MQTT 5 reason codes 0x86, 0x87 and 0x8C. Empty for any other
// code: a broker that is unavailable or restarting refuses only for now.
std::string LoginRefusalCause(int connackCode);

// Why a TLS connect to `broker` ("host:port") failed, from the TLS library's error text: a broker
// that answers the handshake with something else than TLS (or closes the connection on it) is a
// plain MQTT port; a certificate that does not check is the CA's matter.
std::string TlsFailureText(const std::string& tlsError, const std::string& broker);

} // namespace kel
