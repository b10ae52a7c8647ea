// Network endpoints as the port map and --device give them: what is taken, what is refused with
// which reason, and that what is stored reads back the same.

#include "platform/NetEndpoint.h"

#include <gtest/gtest.h>

using namespace kel;

namespace {

// The accepted forms are a scheme in any letter case, then a host name, an IPv4 address or a
// bracketed IPv6 address with an optional zone, then an optional port, which is 502 when
// modbus-tcp omits it, then an optional allowance in milliseconds, which is 100 when absent.
TEST(NetEndpoint, TakesBothSchemesAndEveryKindOfHost) {
    struct Case {
        const char* text;
        NetKind kind;
        const char* host;
        int port;
        int allowanceMs;
        const char* address;
    };
    const Case cases[] = {
        {"tcp://10.0.0.5:4001", NetKind::kTunnel, "10.0.0.5", 4001, 100, "10.0.0.5:4001"},
        {"modbus-tcp://10.0.0.5:502", NetKind::kModbusTcp, "10.0.0.5", 502, 100, "10.0.0.5:502"},
        {"modbus-tcp://gw-hall3", NetKind::kModbusTcp, "gw-hall3", 502, 100, "gw-hall3:502"},
        {"TCP://Plant.Example_1:65535", NetKind::kTunnel, "Plant.Example_1", 65535, 100,
         "Plant.Example_1:65535"},
        {"tcp://[::1]:4001", NetKind::kTunnel, "::1", 4001, 100, "[::1]:4001"},
        {"modbus-tcp://[fe80::1%eth0]", NetKind::kModbusTcp, "fe80::1%eth0", 502, 100,
         "[fe80::1%eth0]:502"},
        {"tcp://10.0.0.5:4001?allowance=150", NetKind::kTunnel, "10.0.0.5", 4001, 150,
         "10.0.0.5:4001"},
        {"modbus-tcp://[::ffff:10.0.0.5]:1502?allowance=0", NetKind::kModbusTcp, "::ffff:10.0.0.5",
         1502, 0, "[::ffff:10.0.0.5]:1502"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsNetEndpoint(c.text)) << c.text;
        NetEndpoint ep;
        std::string error;
        ASSERT_TRUE(ParseNetEndpoint(c.text, ep, error)) << c.text << ": " << error;
        EXPECT_EQ(ep.kind, c.kind) << c.text;
        EXPECT_EQ(ep.host, c.host) << c.text;
        EXPECT_EQ(ep.port, c.port) << c.text;
        EXPECT_EQ(ep.allowanceMs, c.allowanceMs) << c.text;
        // Address() joins host and port with ':' and puts brackets back around an IPv6 host, so
        // ::1 and 4001 give [::1]:4001.
        EXPECT_EQ(ep.Address(), c.address) << c.text;
        // What is stored reads back as the same endpoint.
        NetEndpoint again;
        // Formatting and then parsing again must give the same text and the same allowance,
        // including an explicit allowance of 0.
        ASSERT_TRUE(ParseNetEndpoint(FormatNetEndpoint(ep), again, error)) << error;
        EXPECT_EQ(FormatNetEndpoint(again), FormatNetEndpoint(ep));
        EXPECT_EQ(again.allowanceMs, ep.allowanceMs);
    }
    NetEndpoint ep;
    ep.kind = NetKind::kModbusTcp;
    ep.host = "10.0.0.5";
    ep.port = 502;
    // With the allowance left as a default-constructed endpoint has it, no query part is written;
    // setting 250 adds ?allowance=250.
    EXPECT_EQ(FormatNetEndpoint(ep), "modbus-tcp://10.0.0.5:502");
    ep.allowanceMs = 250;
    EXPECT_EQ(FormatNetEndpoint(ep), "modbus-tcp://10.0.0.5:502?allowance=250");
}

// Each refusal's message must begin with the listed reason, because rfind at position 0 matches
// only at the start. The cases show that a port must be plain digits from 1 to 65535 and that a
// bare IPv6 address needs brackets. User info, spaces and shell characters are no host. The
// allowance must be digits, and 10001 or a negative value is refused. allowance is the only
// setting accepted.
TEST(NetEndpoint, RefusesWhatIsNoEndpointWithAReason) {
    struct Case {
        const char* text;
        const char* reason; // the beginning of it
    };
    const Case cases[] = {
        {"tcp://10.0.0.5", "no port number"},
        {"tcp://:4001", "no host"},
        {"tcp://10.0.0.5:0", "bad port number '0'"},
        {"tcp://10.0.0.5:65536", "bad port number '65536'"},
        {"tcp://10.0.0.5:+40", "bad port number '+40'"},
        {"tcp://10.0.0.5:4001/", "bad port number '4001/'"},
        {"tcp://::1:4001", "an IPv6 address goes in brackets"},
        {"tcp://[::1:4001", "no ']'"},
        {"tcp://[gw]:4001", "not an IPv6 address"},
        {"tcp://[::1]4001", "':' and a port number"},
        {"tcp://user@10.0.0.5:4001", "not a host name or address"},
        {"tcp://gw hall:4001", "not a host name or address"},
        {"tcp://$(reboot):4001", "not a host name or address"},
        {"tcp://10.0.0.5:4001?allowance=", "bad allowance ''"},
        {"tcp://10.0.0.5:4001?allowance=10001", "bad allowance '10001'"},
        {"tcp://10.0.0.5:4001?allowance=-5", "bad allowance '-5'"},
        {"tcp://10.0.0.5:4001?timeout=5", "unknown setting 'timeout'"},
        {"tcp://10.0.0.5:4001?allowance=5&", "unknown setting ''"},
    };
    for (const Case& c : cases) {
        // IsNetEndpoint is true for every malformed case here: it recognizes the scheme prefix and
        // leaves the checks and reasons to ParseNetEndpoint.
        EXPECT_TRUE(IsNetEndpoint(c.text)) << c.text;
        NetEndpoint ep;
        std::string error;
        EXPECT_FALSE(ParseNetEndpoint(c.text, ep, error)) << c.text;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.text << ": " << error;
    }
    // Devices are no endpoints.
    for (const char* device :
         {"/dev/ttyUSB0", "\\\\.\\COM3", "udp://10.0.0.5:4001", "tcp:/x:1", ""}) {
        // An unknown scheme, a single slash after the colon, device paths and the empty string are
        // neither recognized nor parsed.
        EXPECT_FALSE(IsNetEndpoint(device)) << device;
        NetEndpoint ep;
        std::string error;
        EXPECT_FALSE(ParseNetEndpoint(device, ep, error)) << device;
    }
}

} // namespace
