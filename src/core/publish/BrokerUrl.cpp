/*
 * Parses a broker URL into its TLS flag, optional user, host, port and topic prefix, refusing it
 * at the first part that fails, and formats a parsed broker back as HOST:PORT. The result is built
 * in a local record and copied out only at the end, so a refused URL leaves the caller's record as
 * it was. The prefix must pass the same topic test as any other topic.
 */
#include "publish/BrokerUrl.h"

#include <cstdlib>

namespace kel {

bool IsPublishableTopic(const std::string& topic) {
    // A leading or trailing '/' or a '//' makes an empty level: "plant/line3" passes, while
    // "plant//line3" and "/plant" do not.
    if (topic.empty() || topic.front() == '/' || topic.back() == '/' ||
        topic.find("//") != std::string::npos)
        return false;
    for (unsigned char c : topic)
        if (c == '+' || c == '#' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool ParseBrokerUrl(const std::string& url, BrokerUrl& out, std::string& error) {
    BrokerUrl u;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
        u.port = 1883;
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        u.tls = true;
        u.port = 8883;
    } else {
        error = "the broker URL must begin with mqtt:// or mqtts://";
        return false;
    }
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    u.prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    while (!u.prefix.empty() && u.prefix.back() == '/')
        u.prefix.pop_back();
    if (u.prefix.empty())
        u.prefix = "kelbridge";
    if (!IsPublishableTopic(u.prefix)) {
        error = "the topic prefix '" + u.prefix + "' is not usable (no + # or empty levels)";
        return false;
    }
    // The split is at the last '@', so a user name holding '@' stays whole: "a@b@host" gives user
    // "a@b".
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        u.user = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // USER:PASSWORD would put the password on the command line, where every user of the
        // machine can read it; the URL is not repeated for the same reason.
        if (u.user.find(':') != std::string::npos) {
            error = "the broker URL must not hold a password: give it in KELBRIDGE_MQTT_PASSWORD "
                    "or with --mqtt-password-file";
            return false;
        }
        if (u.user.empty()) {
            error = "the broker URL has an empty user name before '@'";
            return false;
        }
    }
    std::string portText;
    // The brackets are needed because an IPv6 address's own colons would be read as the port
    // separator: "[::1]:1884" gives host "::1" and port 1884.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "the broker URL has an IPv6 address without its closing ']'";
            return false;
        }
        u.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                error = "the broker URL has text after the IPv6 address";
                return false;
            }
            portText = after.substr(1);
            if (portText.empty()) {
                error = "the broker URL has ':' without a port";
                return false;
            }
        }
    } else {
        const std::size_t colon = authority.find(':');
        u.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) {
                error = "the broker URL has ':' without a port";
                return false;
            }
        }
    }
    if (u.host.empty()) {
        error = "the broker URL names no host";
        return false;
    }
    if (!portText.empty()) {
        char* end = nullptr;
        const long port = std::strtol(portText.c_str(), &end, 10);
        // The whole text must be read, and a sign is refused even though strtol accepts one: "+80"
        // and "70000" are both refused.
        if (*end != '\0' || port < 1 || port > 65535 || portText[0] == '-' || portText[0] == '+') {
            error = "the broker URL's port '" + portText + "' is not a number from 1 to 65535";
            return false;
        }
        u.port = static_cast<int>(port);
    }
    out = u;
    return true;
}

std::string BrokerName(const BrokerUrl& url) {
    // A host containing ':' can only be a bracketed IPv6 address, so the brackets are put back:
    // "::1" with port 1883 gives "[::1]:1883".
    const bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

} // namespace kel
