#include "publish/MqttFailures.h"

namespace kel {

namespace {

bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

} // namespace

std::string LoginRefusalCause(int connackCode) {
    switch (connackCode) {
    case 4:
    case 0x86:
        return "bad user name or password";
    case 5:
    case 0x87:
        return "not authorised";
    case 0x8C:
        return "bad authentication method";
    default:
        return std::string();
    }
}

std::string TlsFailureText(const std::string& tlsError, const std::string& broker) {
    // A plain MQTT broker takes the ClientHello for a broken packet and closes the connection;
    // another server answers in plain text, which is no TLS record.
    if (Has(tlsError, "unexpected eof") || Has(tlsError, "wrong version number") ||
        Has(tlsError, "packet length too long") || Has(tlsError, "record layer failure") ||
        Has(tlsError, "http request"))
        return "the broker at " + broker + " does not speak TLS (is it a plain mqtt:// port?)";
    if (Has(tlsError, "certificate verify failed"))
        return "TLS failed: the broker's certificate does not check against the CA (--mqtt-ca, "
               "else the system's) or does not name the host";
    return "TLS failed" + (tlsError.empty() ? std::string() : ": " + tlsError);
}

} // namespace kel
