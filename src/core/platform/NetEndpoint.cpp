#include "platform/NetEndpoint.h"

#include <cctype>

namespace kel {

namespace {

// The scheme's kind and the length of "scheme://"; 0 when text has neither scheme.
std::size_t SchemeOf(const std::string& text, NetKind& kind) {
    auto starts = [&](const char* scheme) {
        std::size_t i = 0;
        for (; scheme[i]; ++i)
            if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != scheme[i])
                return std::size_t(0);
        return i;
    };
    if (const std::size_t n = starts("tcp://")) {
        kind = NetKind::kTunnel;
        return n;
    }
    if (const std::size_t n = starts("modbus-tcp://")) {
        kind = NetKind::kModbusTcp;
        return n;
    }
    return 0;
}

bool AllDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A whole decimal number from min to max; no sign, no spaces.
bool Number(const std::string& s, int min, int max, int& out) {
    // At most six digits keeps std::stoi well inside int before the range check; leading zeros
    // pass, so "04001" reads as 4001.
    if (!AllDigits(s) || s.size() > 6)
        return false;
    const int v = std::stoi(s);
    if (v < min || v > max)
        return false;
    out = v;
    return true;
}

// Letters, digits, '-', '.', '_': what host names are made of. Nothing that a resolver or a
// shell could read as anything but a name.
bool HostName(const std::string& s) {
    if (s.empty() || s.size() > 253)
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

// Hex digits, ':' and '.' (an embedded IPv4 address), then optionally '%' and a zone (an
// interface name or number).
bool Ipv6Text(const std::string& s) {
    // With no '%', zone is npos and substr takes the whole text. Example: "fe80::1%eth0" splits
    // into the address "fe80::1" and the zone "eth0", and the zone must pass HostName.
    const std::size_t zone = s.find('%');
    const std::string address = s.substr(0, zone);
    // Requiring a ':' means a bracketed plain name or IPv4 address is refused.
    if (address.empty() || address.find(':') == std::string::npos)
        return false;
    for (char c : address)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
            return false;
    if (zone == std::string::npos)
        return true;
    const std::string name = s.substr(zone + 1);
    return !name.empty() && HostName(name);
}

} // namespace

std::string NetEndpoint::Address() const {
    // Any ':' in the host marks it as IPv6, so the brackets go back on to keep the port separable:
    // host "::1" with port 502 gives "[::1]:502".
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + std::to_string(port);
}

const char* NetSchemeName(NetKind kind) {
    return kind == NetKind::kModbusTcp ? "modbus-tcp" : "tcp";
}

bool IsNetEndpoint(const std::string& text) {
    NetKind kind;
    return SchemeOf(text, kind) != 0;
}

bool ParseNetEndpoint(const std::string& text, NetEndpoint& endpoint, std::string& error) {
    NetEndpoint ep;
    const std::size_t schemeLength = SchemeOf(text, ep.kind);
    if (schemeLength == 0) {
        error = "not a network port (tcp://HOST:PORT or modbus-tcp://HOST:PORT): " + text;
        return false;
    }
    // With no '?', query is npos and the subtraction wraps, so substr takes everything after the
    // scheme.
    const std::size_t query = text.find('?', schemeLength);
    const std::string authority = text.substr(schemeLength, query - schemeLength);
    std::string portText;
    bool portGiven = false;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "no ']' after the IPv6 address in " + text;
            return false;
        }
        ep.host = authority.substr(1, close - 1);
        if (!Ipv6Text(ep.host)) {
            error = "not an IPv6 address: [" + ep.host + "] in " + text;
            return false;
        }
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                error = "':' and a port number must follow the address in " + text;
                return false;
            }
            portText = rest.substr(1);
            portGiven = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        ep.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            // A second ':' means an unbracketed IPv6 address, whose port could not be told apart
            // from the address.
            if (authority.find(':', colon + 1) != std::string::npos) {
                error = "an IPv6 address goes in brackets (tcp://[::1]:4001): " + text;
                return false;
            }
            portText = authority.substr(colon + 1);
            portGiven = true;
        }
        if (ep.host.empty()) {
            error = "no host in " + text;
            return false;
        }
        if (!HostName(ep.host)) {
            error = "not a host name or address: " + ep.host + " in " + text;
            return false;
        }
    }
    // Only modbus-tcp has a default port (502); a tcp endpoint must name one, and a port text that
    // is given but empty fails Number.
    if (!portGiven && ep.kind == NetKind::kModbusTcp) {
        ep.port = NetEndpoint::kModbusTcpPort;
    } else if (!portGiven) {
        error = "no port number in " + text;
        return false;
    } else if (!Number(portText, 1, 65535, ep.port)) {
        error = "bad port number '" + portText + "' in " + text + " (1 to 65535)";
        return false;
    }

    if (query != std::string::npos) {
        const std::string q = text.substr(query + 1);
        std::size_t from = 0;
        // Items are split on '&', and each must be allowance=MS. A repeated key overwrites the
        // earlier value. An empty item, from a trailing '&' or a bare '?', has an empty key and
        // fails.
        for (;;) {
            const std::size_t amp = q.find('&', from);
            const std::string item = q.substr(from, amp - from);
            const std::size_t eq = item.find('=');
            const std::string key = item.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            if (key != "allowance") {
                error = "unknown setting '" + key + "' in " + text + " (allowance=MS)";
                return false;
            }
            if (!Number(value, 0, NetEndpoint::kMaxAllowanceMs, ep.allowanceMs)) {
                error = "bad allowance '" + value + "' in " + text + " (0 to 10000 ms)";
                return false;
            }
            if (amp == std::string::npos)
                break;
            from = amp + 1;
        }
    }
    // The caller's endpoint changes only here, after every check has passed.
    endpoint = ep;
    return true;
}

std::string FormatNetEndpoint(const NetEndpoint& endpoint) {
    std::string text = std::string(NetSchemeName(endpoint.kind)) + "://" + endpoint.Address();
    // The allowance is appended only when it differs from the default, so parsing the result gives
    // back the same allowance.
    if (endpoint.allowanceMs != NetEndpoint::kDefaultAllowanceMs)
        text += "?allowance=" + std::to_string(endpoint.allowanceMs);
    return text;
}

} // namespace kel
