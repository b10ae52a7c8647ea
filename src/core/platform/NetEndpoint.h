#pragma once
// A network port: where a line behind Ethernet is reached, as the port map and --device name it.
//
//   tcp://HOST:PORT           a serial device server in TCP server mode: a transparent tunnel,
//                             the bytes are exactly the serial line's (RTU or ASCII)
//   modbus-tcp://HOST:PORT    a Modbus TCP gateway: MBAP frames, the gateway's own serial side
//                             talks to the modules (PORT may be left out: 502)
//
// HOST is a numeric IPv4 address, an IPv6 address in brackets ("[fe80::1%eth0]") or a host name.
// A query sets the network allowance, the time in ms the network may add to every reply wait on
// top of the line's own time-outs: "tcp://10.0.0.5:4001?allowance=150" (default 100, 0..10000).
// The scheme is taken in any case; nothing else (user names, paths, other query keys) is.

#include <string>

namespace kel {

enum class NetKind {
    kTunnel,    // tcp://
    kModbusTcp, // modbus-tcp://
};

struct NetEndpoint {
    static constexpr int kDefaultAllowanceMs = 100;
    static constexpr int kMaxAllowanceMs = 10000;
    static constexpr int kModbusTcpPort = 502;

    NetKind kind = NetKind::kTunnel;
    std::string host; // as given, without brackets: "10.0.0.5", "::1", "gw-hall3"
    int port = 0;     // 1..65535
    int allowanceMs = kDefaultAllowanceMs;

    // For people: "10.0.0.5:4001", "[::1]:502", "gw-hall3:4001".
    std::string Address() const;
};

// True when text names a network port (begins with one of the two schemes, in any case), valid
// or not: the link then opens it as one and reports what is wrong with it.
bool IsNetEndpoint(const std::string& text);

// Reads an endpoint; false with a reason for people ("no port number in tcp://10.0.0.5") when
// text is not one.
bool ParseNetEndpoint(const std::string& text, NetEndpoint& endpoint, std::string& error);

// The endpoint as the port map stores it; the allowance only when it is not the default.
std::string FormatNetEndpoint(const NetEndpoint& endpoint);

// The scheme of a kind: "tcp" or "modbus-tcp".
const char* NetSchemeName(NetKind kind);

} // namespace kel
