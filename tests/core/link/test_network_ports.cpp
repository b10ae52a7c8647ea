// The link on network ports against the simulator listening on the loopback address: a serial
// device server's tunnel (RTU and ASCII) and a Modbus TCP gateway. Every function, what reaches
// the tap and the traffic log, transaction ids, and the failures a user can act on: a refused
// port, a host that does not answer the connection attempt, a server that never answers, and a
// connection that closes while the port is in use.

#include "data/StationTypes.h"
#include "link/LinkObserver.h"
#include "link/ModbusFrame.h"
#include "link/ModbusLink.h"

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using namespace kel;
using kel::test::TempDir;
using kel::test::Count;
using Recorder = kel::test::TransactionRecorder;

namespace {

constexpr int kPort = 7;
constexpr int kAnalog = 1;
constexpr int kDigital = 2;

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string Hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof(b), "%02X ", v);
        s += b;
    }
    return s;
}

// A link whose port kPort opens `endpoint`, with a traffic log of its own.
struct NetLink {
    explicit NetLink(const std::string& endpoint) {
        ModbusLinkConfig config;
        config.resolvePort = [endpoint](int, std::string& path, std::string&) {
            path = endpoint;
            return true;
        };
        config.logPath = dir / "modbusdll.log";
        link = std::make_unique<ModbusLink>(config);
    }
    int Open(int mode, int attempts, int timeoutMs) {
        return link->ModbusOpen(kPort, 19200, mode == kLinkModeRtu ? 8 : 7, kStopBitsOne,
                                kParityOdd, mode, attempts, timeoutMs);
    }
    std::string LogText() const {
        const std::string raw = kel::test::ReadFileBytes(link->LogPath());
        std::string text;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            text += raw[i];
        return text;
    }
    TempDir dir;
    std::unique_ptr<ModbusLink> link;
};

struct Kind {
    const char* name;
    SimNetKind net;
    int mode;
};

// The three ways a line is reached over the network.
const Kind kKinds[] = {
    {"TunnelRtu", SimNetKind::kTunnel, kLinkModeRtu},
    {"TunnelAscii", SimNetKind::kTunnel, kLinkModeAscii},
    {"ModbusTcp", SimNetKind::kModbusTcp, kLinkModeRtu},
};

// The simulator listening as `kind` says, with an analog and a digital station, and a link to it.
class NetworkPort : public ::testing::TestWithParam<Kind> {
protected:
    NetworkPort() : sim(GetParam().mode) {
        sim.AddStation(kAnalog, kModelAi12);
        sim.AddStation(kDigital, kModelDio32);
        std::string error;
        EXPECT_TRUE(sim.Listen(GetParam().net, 0, &error)) << error;
        net = std::make_unique<NetLink>(sim.DevicePath());
    }
    ~NetworkPort() override {
        net.reset();
        sim.Stop();
    }
    bool Gateway() const { return GetParam().net == SimNetKind::kModbusTcp; }
    int Open(int attempts, int timeoutMs) {
        return net->Open(GetParam().mode, attempts, timeoutMs);
    }
    // The frame the request or reply message makes on this kind of port.
    Bytes Framed(const Bytes& message, std::uint16_t transactionId) const {
        if (Gateway())
            return FrameMbap(transactionId, message);
        return GetParam().mode == kLinkModeRtu ? FrameRtu(message) : FrameAscii(message);
    }

    ModuleSimulator sim;
    std::unique_ptr<NetLink> net;
};

TEST_P(NetworkPort, ReadsAndWritesWordsAndBits) {
    ASSERT_EQ(Open(1, 500), MB_OK);
    ModbusLink& link = *net->link;
    EXPECT_EQ(link.PortKind(kPort), Gateway() ? LinkPortKind::kModbusTcp : LinkPortKind::kTunnel);

    std::uint16_t ident[2] = {};
    ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, ident), MB_OK);
    EXPECT_EQ(ident[0], kModelAi12);
    EXPECT_EQ(ident[1], SimStation::kFirmwareVersion);

    // A download-sized block of words and back.
    std::uint16_t out[50], in[60];
    for (int i = 0; i < 50; ++i)
        out[i] = static_cast<std::uint16_t>(0xF000 + i * 37);
    ASSERT_EQ(link.ModbusWriteWords(kPort, kAnalog, "D1000", 50, out), MB_OK);
    EXPECT_EQ(sim.Word(kAnalog, 1049), 0xF000 + 49 * 37);
    ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D1000", 60, in), MB_OK);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(in[i], out[i]) << i;

    // Outputs Y0..Y17 (octal) and back; inputs X2260.. are coils 1200.. of the module.
    const std::uint8_t y[16] = {1, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    ASSERT_EQ(link.ModbusWriteBits(kPort, kDigital, "Y0", 16, y), MB_OK);
    EXPECT_TRUE(sim.Coil(kDigital, 2));
    EXPECT_TRUE(sim.Coil(kDigital, 15));
    EXPECT_FALSE(sim.Coil(kDigital, 1));
    std::uint8_t back[16];
    ASSERT_EQ(link.ModbusReadBits(kPort, kDigital, "Y0", 16, back), MB_OK);
    const std::uint8_t want[16] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(back, want, 16));
    std::uint8_t x[16];
    ASSERT_EQ(link.ModbusReadBits(kPort, kDigital, "X2260", 16, x), MB_OK);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(x[i], sim.Coil(kDigital, 1200 + i) ? 1 : 0) << i;

    // A station's refusal comes back as its exception code, as on a serial line.
    std::uint16_t w[1];
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D5000", 1, w), 2);
    EXPECT_EQ(sim.ClientsAccepted(), 1) << "one connection carries every transaction";
}

// The tap and the traffic log hold the bytes that went over the connection: for a gateway with
// the MBAP header, each attempt with a transaction id of its own.
TEST_P(NetworkPort, TapAndTrafficLogRecordTheBytesOnTheConnection) {
    ASSERT_EQ(Open(2, 200), MB_OK);
    Recorder rec;
    net->link->AddObserver(&rec);
    std::uint16_t w[2];
    ASSERT_EQ(net->link->ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK);
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(kDigital, silent);
    EXPECT_EQ(net->link->ModbusReadWords(kPort, kDigital, "D4094", 1, w), MB_ERR_NO_REPLY);
    net->link->RemoveObserver(&rec);

    const auto seen = rec.Take();
    ASSERT_EQ(seen.size(), 3u); // one success, then two silent attempts
    const Bytes request = Framed(BuildReadRequest(kAnalog, kFnReadWords, 4094, 2), 1);
    const Bytes reply = Framed({kAnalog, 3, 4, 0, 200, 1, 3}, 1); // model 200, firmware 1.03
    EXPECT_EQ(seen[0].sent, request);
    EXPECT_EQ(seen[0].received, reply);
    EXPECT_EQ(seen[1].sent, Framed(BuildReadRequest(kDigital, kFnReadWords, 4094, 1), 2));
    EXPECT_EQ(seen[2].sent, Framed(BuildReadRequest(kDigital, kFnReadWords, 4094, 1), 3))
        << "a gateway's retry carries a new transaction id";
    EXPECT_TRUE(seen[2].received.empty());

    const std::string log = net->LogText();
    EXPECT_EQ(Count(log, "\r\nSend [" + std::to_string(request.size()) + " bytes]\r\n" +
                             Hex(request) + "\r\n"),
              1)
        << log;
    EXPECT_EQ(Count(log, "\r\nReceived [" + std::to_string(reply.size()) + " bytes]\r\n" +
                             Hex(reply) + "\r\n"),
              1)
        << log;
    EXPECT_EQ(Count(log, "Received ["), 1);
}

// A connection that closes while the port is in use fails the call at once with 94, as an
// unplugged adapter does; the port stays lost until it is opened again, which connects anew.
TEST_P(NetworkPort, AClosedConnectionFailsAtOnceAndTheNextOpenConnectsAgain) {
    ASSERT_EQ(Open(3, 2000), MB_OK);
    ModbusLink& link = *net->link;
    Recorder rec;
    link.AddObserver(&rec);
    std::uint16_t w[2];
    ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK);

    // Closed between two transactions (a device server restarting).
    sim.DropClient();
    auto start = Clock::now();
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_ERR_NO_REPLY);
    EXPECT_LT(MsSince(start), 2000) << "no reply time-out waited out";
    EXPECT_TRUE(link.PortLost(kPort));
    EXPECT_EQ(PortLossReason(link.LastPortLoss()),
              "COM7 (" + sim.DevicePath() +
                  "): the connection was closed (by the far end or the network)");
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_ERR_NO_REPLY)
        << "lost until opened again";

    ASSERT_EQ(Open(3, 2000), MB_OK);
    EXPECT_FALSE(link.PortLost(kPort));
    ASSERT_EQ(link.ModbusReadWords(kPort, kDigital, "D4094", 2, w), MB_OK);
    EXPECT_EQ(w[0], kModelDio32);
    EXPECT_EQ(sim.ClientsAccepted(), 2);

    // Closed while a reply is awaited: the wait ends with the connection, not the time-out.
    sim.SetReplyFilter([this](const Bytes&, const Bytes&) {
        sim.DropClient();
        return Bytes();
    });
    rec.Take();
    start = Clock::now();
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_ERR_NO_REPLY);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(rec.Take().size(), 1u) << "no further attempts through a closed connection";
    EXPECT_TRUE(link.PortLost(kPort));
    link.RemoveObserver(&rec);
}

// The endpoint's allowance lengthens the reply wait, also a bounded one.
// A device server passes on the far line's flaws as they are: the adapter's echo, stray bytes and
// another station's reply reach the link through the tunnel and are dropped there as on a serial
// port. A gateway's MBAP stream has none of them.
TEST_P(NetworkPort, TheFarLinesFlawsComeThroughATunnel) {
    SimLineFlaws flaws;
    flaws.echo = true;
    flaws.junk = {0xFF};
    flaws.foreignStation = 9;
    flaws.foreignPercent = 100;
    sim.SetLineFlaws(flaws);
    ASSERT_EQ(Open(1, 500), MB_OK);
    ModbusLink& link = *net->link;
    Recorder recorder;
    link.AddObserver(&recorder);
    std::uint16_t ident[2] = {};
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, ident), MB_OK);
    EXPECT_EQ(ident[0], kModelAi12);
    link.RemoveObserver(&recorder);
    const std::vector<LinkTransaction> records = recorder.Take();
    ASSERT_EQ(records.size(), 1u);
    const LinkTransaction& t = records[0];
    if (Gateway()) {
        EXPECT_TRUE(t.echo.empty() && t.noise.empty() && t.foreign.empty());
    } else {
        EXPECT_EQ(t.echo, t.sent);
        EXPECT_EQ(t.noise, Bytes{0xFF});
        EXPECT_EQ(t.foreign.size(), 1u);
    }
}

TEST_P(NetworkPort, TheAllowanceLengthensTheReplyWait) {
    SimFaults late;
    late.extraDelayMs = 150; // 100 ms after the pause
    sim.SetFaults(kAnalog, late);
    std::uint16_t w[2];
    for (const int allowance : {0, 300}) {
        NetLink lenient(sim.DevicePath() + "?allowance=" + std::to_string(allowance));
        ASSERT_EQ(lenient.Open(GetParam().mode, 1, 500), MB_OK);
        ASSERT_EQ(lenient.link->ModbusSetReplyWait(kPort, 30), MB_OK);
        EXPECT_EQ(lenient.link->ModbusReadWords(kPort, kAnalog, "D4094", 2, w),
                  allowance == 0 ? MB_ERR_NO_REPLY : MB_OK)
            << "allowance " << allowance;
        lenient.link->ModbusClose(kPort);
        // A late reply left on the connection goes with it; the next client starts clean.
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkPort, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// A gateway's reply of another transaction is dropped and the wait goes on for the right one.
class GatewayPort : public ::testing::Test {
protected:
    GatewayPort() {
        sim.AddStation(kAnalog, kModelAi12);
        EXPECT_TRUE(sim.Listen(SimNetKind::kModbusTcp, 0));
        net = std::make_unique<NetLink>(sim.DevicePath() + "?allowance=0");
    }
    ModuleSimulator sim;
    std::unique_ptr<NetLink> net;
};

TEST_F(GatewayPort, RepliesOfAnotherTransactionAreDropped) {
    ASSERT_EQ(net->Open(kLinkModeRtu, 1, 300), MB_OK);
    // Before the right reply, one of another transaction whose words would read as 999.
    sim.SetReplyFilter([](const Bytes&, const Bytes& reply) {
        Bytes other = reply;
        other[1] ^= 0x40;
        other[9] = 999 >> 8;
        other[10] = 999 & 0xFF;
        other.insert(other.end(), reply.begin(), reply.end());
        return other;
    });
    std::uint16_t w[2] = {};
    ASSERT_EQ(net->link->ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK);
    EXPECT_EQ(w[0], kModelAi12);
    EXPECT_EQ(Count(net->LogText(), "Received [13 bytes]"), 2) << "both were received";

    // Only replies of other transactions: nothing is taken, the time-out ends the wait.
    sim.SetReplyFilter([](const Bytes&, const Bytes& reply) {
        Bytes other = reply;
        other[0] ^= 0x12;
        return other;
    });
    EXPECT_EQ(net->link->ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_ERR_NO_REPLY);
}

// The late reply to a timed-out attempt reaches the next attempt's wait; it is told apart by its
// transaction id and dropped, and the next attempt's own reply is taken.
TEST_F(GatewayPort, ALateReplyOfAnEarlierAttemptIsNotTakenForTheNext) {
    ASSERT_EQ(net->Open(kLinkModeRtu, 2, 200), MB_OK);
    std::atomic<int> requests{0};
    sim.SetReplyFilter([&requests](const Bytes&, const Bytes& reply) {
        if (++requests == 1) {
            // Sent after the first attempt gave up (the pause and one read's own limit of
            // 500 ms + 10 ms a byte for the 6 header bytes: 610 ms, no allowance) and the second
            // was written and purged before it.
            std::this_thread::sleep_for(std::chrono::milliseconds(850));
            Bytes stale = reply;
            stale[10] = 0x77;
            return stale;
        }
        return reply;
    });
    Recorder rec;
    net->link->AddObserver(&rec);
    std::uint16_t w[2] = {};
    ASSERT_EQ(net->link->ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK);
    EXPECT_EQ(w[0], kModelAi12);
    const auto seen = rec.Take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].result, MB_ERR_NO_REPLY);
    EXPECT_EQ(seen[1].result, MB_OK);
    EXPECT_EQ(MbapTransactionId(seen[1].received.data()), MbapTransactionId(seen[1].sent.data()));
    EXPECT_EQ(Count(net->LogText(), "Received ["), 2);
    net->link->RemoveObserver(&rec);
}

// A server of our own that listens on the loopback address and never answers anything.
class MuteServer {
public:
    // backlog 0 and no accepting: the system completes one connection by itself and leaves
    // every later attempt unanswered (its queue is full); see Stuff().
    explicit MuteServer(bool accept) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        EXPECT_EQ(::listen(m_fd, accept ? 4 : 0), 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        if (accept)
            m_thread = std::thread([this] {
                pollfd p{m_fd, POLLIN, 0};
                while (!m_stop) {
                    if (::poll(&p, 1, 20) > 0) {
                        const int c = ::accept(m_fd, nullptr, nullptr);
                        if (c >= 0)
                            m_held.push_back(c); // read nothing, answer nothing
                    }
                }
            });
    }
    ~MuteServer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_held)
            ::close(fd);
        for (int fd : m_stuffing)
            ::close(fd);
        ::close(m_fd);
    }
    // Connects until one connection is left hanging: the listen queue is then full and a
    // connection attempt gets no answer at all, as from a host that is down.
    bool Stuff() {
        for (int i = 0; i < 16; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            m_stuffing.push_back(c);
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0)
                return true;
        }
        return false;
    }
    int port = 0;

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<int> m_held;
    std::vector<int> m_stuffing;
};

TEST(NetworkPortOpen, ARefusedConnectionIs97WithItsReasonAtOnce) {
    const int port = test::ClosedTcpPort();
    for (const char* scheme : {"tcp", "modbus-tcp"}) {
        const std::string endpoint = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
        NetLink net(endpoint);
        const auto start = Clock::now();
        EXPECT_EQ(net.Open(kLinkModeRtu, 3, 500), MB_ERR_OPEN_FAILED);
        // Well inside the connect limit: a refusal is not waited out.
        EXPECT_LT(MsSince(start), 1000);
        const LinkOpenFailure f = net.link->LastOpenFailure();
        EXPECT_EQ(f.port, kPort);
        EXPECT_EQ(f.device, endpoint);
        EXPECT_EQ(f.reason, "COM7 (" + endpoint +
                                "): connection refused by 127.0.0.1:" + std::to_string(port));
        EXPECT_FALSE(net.link->IsOpen(kPort));
        std::uint16_t w[1];
        EXPECT_EQ(net.link->ModbusReadWords(kPort, 1, "D4094", 1, w), MB_ERR_NOT_OPEN);
    }
}

TEST(NetworkPortOpen, MalformedAndUnknownEndpointsAre97WithTheirReason) {
    struct Case {
        const char* endpoint;
        const char* reason;
    };
    const Case cases[] = {
        {"tcp://127.0.0.1", "COM7 (tcp://127.0.0.1): no port number in tcp://127.0.0.1"},
        {"tcp://::1:502", "COM7 (tcp://::1:502): an IPv6 address goes in brackets"},
        {"modbus-tcp://gw;rm -rf:502", "COM7 (modbus-tcp://gw;rm -rf:502): not a host name"},
        // A name that can never resolve; no name service needs to answer for it to fail.
        {"tcp://gw-hall3.invalid:4001", "COM7 (tcp://gw-hall3.invalid:4001): unknown host "
                                        "gw-hall3.invalid"},
    };
    for (const Case& c : cases) {
        NetLink net(c.endpoint);
        const auto start = Clock::now();
        EXPECT_EQ(net.Open(kLinkModeRtu, 1, 500), MB_ERR_OPEN_FAILED) << c.endpoint;
        EXPECT_LT(MsSince(start), 3500) << "nothing waits past the connect limit";
        EXPECT_EQ(net.link->LastOpenFailure().reason.rfind(c.reason, 0), 0u)
            << net.link->LastOpenFailure().reason;
    }
}

TEST(NetworkPortOpen, NoAnswerToTheConnectionAttemptIs97AfterThreeSeconds) {
    MuteServer host(false);
    ASSERT_TRUE(host.Stuff()) << "the listen queue never filled";
    const std::string endpoint = "modbus-tcp://127.0.0.1:" + std::to_string(host.port);
    NetLink net(endpoint);
    const auto start = Clock::now();
    EXPECT_EQ(net.Open(kLinkModeRtu, 1, 500), MB_ERR_OPEN_FAILED);
    const long long took = MsSince(start);
    EXPECT_GE(took, 2900);
    EXPECT_LT(took, 4000);
    EXPECT_EQ(net.link->LastOpenFailure().reason,
              "COM7 (" + endpoint + "): no answer from 127.0.0.1:" + std::to_string(host.port) +
                  " within 3 s");
}

// A server that takes the connection and never answers: every attempt waits out its time-out
// and the allowance, then 94; the connection stays usable.
TEST(NetworkPortOpen, AServerThatNeverAnswersGives94AfterTheTimeOuts) {
    MuteServer server(true);
    for (const char* scheme : {"tcp", "modbus-tcp"}) {
        NetLink net(std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port));
        ASSERT_EQ(net.Open(kLinkModeRtu, 2, 200), MB_OK);
        Recorder rec;
        net.link->AddObserver(&rec);
        std::uint16_t w[1];
        const auto start = Clock::now();
        EXPECT_EQ(net.link->ModbusReadWords(kPort, 1, "D4094", 1, w), MB_ERR_NO_REPLY) << scheme;
        // Each attempt: the pause, then at least the time-out and the default allowance.
        EXPECT_GE(MsSince(start), 2 * (50 + 200 + 100)) << scheme;
        EXPECT_EQ(rec.Take().size(), 2u);
        EXPECT_FALSE(net.link->PortLost(kPort));
        net.link->RemoveObserver(&rec);
        EXPECT_EQ(Count(net.LogText(), "Send ["), 2);
        EXPECT_EQ(Count(net.LogText(), "Received"), 0);
    }
}

} // namespace
