// The simulator's line inside the process: the master end's read time-outs against the line
// directly, and the real link against the simulator over it (the line Start gives on Windows,
// StartVirtual elsewhere): reads and writes in both framings, the required line settings, the
// line lost when the simulator stops, and the port map's view of such a line.

#include "platform/IniUserStore.h"
#include "platform/PortMap.h"
#include "platform/VirtualLine.h"

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "data/StationTypes.h"
#include "link/LinkObserver.h"
#include "link/ModbusLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kel;
using kel::test::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Elapsed time on the steady clock, unaffected by changes to the wall clock.
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

// How much later than its time-out a read may end on a loaded machine (or under Wine), and how
// much earlier the owner's bytes may come than it asked for (sleeps on Windows end up to a tick
// early by the steady clock).
constexpr long long kLateMs = 450;
// Both margins together give each read the window from its expected end minus 5 ms to plus 450 ms,
// checked in KeepsThePortTimeOuts.
constexpr long long kEarlyMs = 5;

// --- the master end's reads ----------------------------------------------------------------

// Bytes the owner writes at set times after the read begins.
struct Piece {
    // Offset from the read's start at which the owner writes this many bytes.
    int atMs;
    int bytes;
};

// One run of the master end's Read: the owner's pieces, the bytes asked for, where the time-outs
// start, an optional cap and frame check, and the result expected.
struct ReadCase {
    const char* what;
    std::vector<Piece> pieces;
    std::size_t count;
    int fromAheadMs; // `from` this far ahead of the read's start
    // The cases use -1 where only the port time-outs are to end the read.
    int maxWaitMs;
    std::size_t doneAt;    // done() says the frame is whole at this many bytes; 0: no done()
    int gotMin, gotMax;    // bytes the read returns
    long long endsAfterMs; // when the read ends, at the earliest (and at most kLateMs later)
};

// Lets gtest name a failing case by its description instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
    return os << c.what;
}

class VirtualLineRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VirtualLineRead, KeepsThePortTimeOuts) {
    const ReadCase& c = GetParam();
    VirtualLine line;
    VirtualLineDevice device;
    std::string error;
    ASSERT_TRUE(device.Open(line.Endpoint(), SerialLine(), error)) << error;

    const Clock::time_point start = Clock::now();
    // Bytes are numbered 0, 1, 2 and so on across all pieces, so the check below sees both order
    // and loss.
    std::thread owner([&] {
        std::uint8_t value = 0;
        for (const Piece& p : c.pieces) {
            std::this_thread::sleep_until(start + milliseconds(p.atMs));
            std::vector<std::uint8_t> bytes(p.bytes);
            for (auto& b : bytes)
                b = value++;
            line.WriteToMaster(bytes.data(), bytes.size());
        }
    });
    std::vector<std::uint8_t> buffer(c.count);
    LineDevice::ReadDone done;
    // An empty done means no frame check; otherwise the read may stop once doneAt bytes are in.
    if (c.doneAt > 0)
        done = [&c](std::size_t received) { return received >= c.doneAt; };
    const int got =
        device.Read(buffer.data(), c.count, done, start + milliseconds(c.fromAheadMs), c.maxWaitMs);
    // Measured before the join, which may still wait for pieces the read never took.
    const long long took = MsSince(start);
    owner.join();

    EXPECT_GE(got, c.gotMin);
    EXPECT_LE(got, c.gotMax);
    for (int i = 0; i < got; ++i)
        ASSERT_EQ(buffer[i], i) << "bytes in order, none lost";
    EXPECT_GE(took, c.endsAfterMs - kEarlyMs);
    EXPECT_LE(took, c.endsAfterMs + kLateMs);
    // Ending by a time-out is not a lost line.
    EXPECT_FALSE(device.Lost());
}

// The total time-out of a 10-byte read: the fixed part plus ten per-byte parts.
constexpr int kTotal10 = LineDevice::kReadTotalConstantMs + 10 * LineDevice::kReadTotalPerByteMs;
constexpr int kInterval = LineDevice::kReadIntervalMs;

// One byte every `every` ms up to forMs: Trickle(60, 1500) gives 25 pieces at 60, 120, ... 1500
// ms.
std::vector<Piece> Trickle(int every, int forMs) {
    std::vector<Piece> pieces;
    for (int t = every; t <= forMs; t += every)
        pieces.push_back({t, 1});
    return pieces;
}

// Traced: three bytes at 50 ms then silence end at 50 plus the interval with 3 bytes; 60 ms gaps
// stay under the interval, so six bytes end the read at 120 ms; with done at 8 the pieces at 0 and
// 50 ms complete the frame at 50 ms and the piece at 300 ms is never read; with `from` 200 ms
// ahead the interval runs from 200 ms even for bytes that came at 0; bytes already present that
// satisfy done are returned at once despite `from` lying 600 ms ahead.
INSTANTIATE_TEST_SUITE_P(
    Rules, VirtualLineRead,
    ::testing::Values(
        ReadCase{"nothing comes: the total time-out", {}, 10, 0, -1, 0, 0, 0, kTotal10},
        ReadCase{
            "a pause after bytes: the interval", {{50, 3}}, 10, 0, -1, 0, 3, 3, 50 + kInterval},
        ReadCase{"gaps shorter than the interval: on until count",
                 {{0, 2}, {60, 2}, {120, 2}},
                 6,
                 0,
                 -1,
                 0,
                 6,
                 6,
                 120},
        ReadCase{"bytes that keep coming: the total time-out", Trickle(60, 1500), 30, 0, -1, 0, 5,
                 29, LineDevice::kReadTotalConstantMs + 30 * LineDevice::kReadTotalPerByteMs},
        ReadCase{"maxWait ends it before the total", {}, 10, 0, 60, 0, 0, 0, 60},
        ReadCase{"maxWait ends it in the middle of a trickle", Trickle(30, 600), 30, 0, 200, 0, 3,
                 8, 200},
        ReadCase{"done: the frame is whole", {{0, 4}, {50, 4}, {300, 4}}, 12, 0, -1, 8, 8, 8, 50},
        ReadCase{
            "from ahead: the time-outs count from it", {}, 10, 200, -1, 0, 0, 0, 200 + kTotal10},
        ReadCase{"bytes before from: the interval counts from from",
                 {{0, 3}},
                 10,
                 200,
                 -1,
                 0,
                 3,
                 3,
                 200 + kInterval},
        ReadCase{"bytes before from and done: taken at once", {{0, 3}}, 10, 600, -1, 3, 3, 3, 0}));

TEST(VirtualLineDevice, PurgeWritesAndTheOwnersEnd) {
    VirtualLine line;
    VirtualLineDevice device;
    std::string error;
    SerialLine settings;
    settings.baud = 9600;
    settings.parity = 2;
    SerialLine seen;
    // The owner sees no settings until a master opens, then exactly those the master opened with.
    EXPECT_FALSE(line.MasterLine(seen)) << "no master yet";
    ASSERT_TRUE(device.Open(line.Endpoint(), settings, error)) << error;
    ASSERT_TRUE(line.MasterLine(seen));
    EXPECT_EQ(seen.baud, 9600);
    EXPECT_EQ(seen.parity, 2);

    // The master's bytes reach the owner at once, in order, across reads.
    const std::uint8_t request[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(device.Write(request, 5));
    std::uint8_t in[8] = {};
    // A zero wait returns what is already there: 3 of the 5 bytes, then the remaining 2 of an
    // 8-byte request.
    EXPECT_EQ(line.ReadFromMaster(in, 3, 0), 3);
    EXPECT_EQ(line.ReadFromMaster(in + 3, 8, 0), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 5),
              std::vector<std::uint8_t>(request, request + 5));
    EXPECT_EQ(line.ReadFromMaster(in, 8, 30), 0) << "nothing more: the wait ends empty";

    // Purge drops what waits for the master, and only that.
    line.WriteToMaster(request, 5);
    // Drops the five bytes still waiting for the master; the single byte written after it is the
    // only one read.
    device.Purge();
    line.WriteToMaster(request + 4, 1);
    std::uint8_t b = 0;
    EXPECT_EQ(device.Read(&b, 1), 1);
    EXPECT_EQ(b, 5);

    // A waiting owner is woken by the master's bytes, not by its time.
    std::thread master([&] {
        std::this_thread::sleep_for(milliseconds(50));
        device.Write(request, 1);
    });
    const auto started = Clock::now();
    // A wait of -1 has no limit; the 5000 ms bound only shows that the write, 50 ms in, woke it.
    EXPECT_EQ(line.ReadFromMaster(in, 8, -1), 1);
    EXPECT_LT(MsSince(started), 5000);
    master.join();
}

TEST(VirtualLineDevice, OneMasterAtATimeAndNoneAfterTheLineCloses) {
    std::string error;
    VirtualLine line, other;
    EXPECT_NE(line.Endpoint(), other.Endpoint());
    EXPECT_TRUE(IsVirtualEndpoint(line.Endpoint()));
    EXPECT_EQ(line.Endpoint().rfind("virtual://line-", 0), 0u) << line.Endpoint();
    EXPECT_TRUE(IsVirtualEndpoint("VIRTUAL://x"));
    EXPECT_FALSE(IsVirtualEndpoint("virtual:/line-1"));
    EXPECT_FALSE(IsVirtualEndpoint("/dev/pts/3"));

    VirtualLineDevice first, second;
    ASSERT_TRUE(first.Open(line.Endpoint(), SerialLine(), error)) << error;
    EXPECT_FALSE(second.Open(line.Endpoint(), SerialLine(), error));
    // A second master on the same line is refused with this exact text.
    EXPECT_EQ(error, "device is in use by another program");
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    // Free again once the first master closed; the scheme is taken in any case.
    std::string upper = line.Endpoint();
    // Swaps the 7-letter scheme name for a capitalised one, showing that opening also ignores the
    // scheme's case.
    upper.replace(0, 7, "Virtual");
    ASSERT_TRUE(second.Open(upper, SerialLine(), error)) << error;

    // The owner closes: the master's port is lost, writes fail, a waiting read ends at once.
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(50));
        line.Close();
    });
    std::uint8_t b;
    const auto started = Clock::now();
    // The read on a closed line returns -1, not 0, and ends with the close rather than at its 5000
    // ms cap.
    EXPECT_EQ(second.Read(&b, 1, {}, Clock::now(), 5000), -1);
    EXPECT_LT(MsSince(started), 2500) << "the close, not the time-out, ended the read";
    closer.join();
    EXPECT_TRUE(second.Lost());
    EXPECT_FALSE(second.Write(&b, 1));
    // Closing removes only this line from the registry; the other one stays.
    EXPECT_FALSE(VirtualLineExists(line.Endpoint()));
    EXPECT_TRUE(VirtualLineExists(other.Endpoint()));
    // The owner's own wait on its closed line also ends at once with -1, despite having no limit.
    EXPECT_EQ(line.ReadFromMaster(&b, 1, -1), -1);

    EXPECT_FALSE(first.Open(line.Endpoint(), SerialLine(), error));
    EXPECT_NE(error.find("no such device"), std::string::npos) << error;
    // A closed line and one never made give the same "no such device" reason.
    EXPECT_FALSE(first.Open("virtual://never-made", SerialLine(), error));
    EXPECT_NE(error.find("no such device"), std::string::npos) << error;
    second.Close();
    EXPECT_FALSE(second.Lost()) << "cleared by Close";
}

// --- the link against the simulator --------------------------------------------------------

// Starts the simulator on a fresh virtual line: Start where it gives one (Windows), else
// StartVirtual.
void StartOnVirtualLine(ModuleSimulator& sim) {
    std::string error;
#ifdef _WIN32
    ASSERT_TRUE(sim.Start(&error)) << error;
#else
    ASSERT_TRUE(sim.StartVirtual(&error)) << error;
#endif
    // Both starts must leave the simulator on a virtual endpoint, not on a system device.
    ASSERT_TRUE(IsVirtualEndpoint(sim.DevicePath())) << sim.DevicePath();
}

// The link's port number, mapped to the simulator's endpoint through the port map; failure reasons
// name it COM4.
constexpr int kPort = 4;
constexpr int kAnalog = 1;
constexpr int kDigital = 2;

// Counts each transaction the link reports; the stop test expects exactly one.
class Attempts : public ILinkObserver {
public:
    void OnTransaction(const LinkTransaction&) override { ++count; }
    std::atomic<int> count{0};
};

class LinkOnVirtualLine : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddStation(kAnalog, kModelAi12);
        sim.AddStation(kDigital, kModelDio32);
        StartOnVirtualLine(sim);
        endpoint = sim.DevicePath();
        ModbusLinkConfig config;
        // Looks the port up in the port map at each open, so the map entry written after the link
        // is built is the one used.
        config.resolvePort = [this](int port, std::string& path, std::string& reason) {
            if (PortMap(store).Resolve(port, path))
                return true;
            reason = "no entry";
            return false;
        };
        config.logPath = dir / "modbusdll.log";
        link = std::make_unique<ModbusLink>(config);
        ASSERT_EQ(PortMap(store).Assign(kPort, endpoint), kStoreOk);
    }
    void TearDown() override { sim.Stop(); }

    // RTU runs 8 data bits and ASCII 7, with one stop bit.
    int Open(int baud, int parity, int mode, int attempts, int timeoutMs) {
        return link->ModbusOpen(kPort, baud, mode == kLinkModeRtu ? 8 : 7, kStopBitsOne, parity,
                                mode, attempts, timeoutMs);
    }

    TempDir dir;
    // Declared after dir, which must be built first since the store's path lies inside it.
    IniUserStore store{dir / "Kelbridge.conf"};
    ModuleSimulator sim{ModuleSimulator::kModeAny};
    std::string endpoint;
    std::unique_ptr<ModbusLink> link;
};

TEST_F(LinkOnVirtualLine, ReadsAndWritesInBothFramings) {
    for (const int mode : {kLinkModeRtu, kLinkModeAscii}) {
        SCOPED_TRACE(mode == kLinkModeRtu ? "RTU" : "ASCII");
        ASSERT_EQ(Open(19200, kParityNone, mode, 1, 500), MB_OK);
        EXPECT_EQ(link->PortKind(kPort), LinkPortKind::kSerial);

        std::uint16_t ident[2] = {};
        ASSERT_EQ(link->ModbusReadWords(kPort, kAnalog, "D4094", 2, ident), MB_OK);
        EXPECT_EQ(ident[0], kModelAi12);

        std::uint16_t out[40], in[40] = {};
        for (int i = 0; i < 40; ++i)
            out[i] = static_cast<std::uint16_t>(0xA000 + i * 13 + mode);
        ASSERT_EQ(link->ModbusWriteWords(kPort, kAnalog, "D1000", 40, out), MB_OK);
        // Register 1039 is D1039, the last of the 40 words from D1000, so this shows the whole
        // block reached the simulator.
        EXPECT_EQ(sim.Word(kAnalog, 1039), out[39]);
        ASSERT_EQ(link->ModbusReadWords(kPort, kAnalog, "D1000", 40, in), MB_OK);
        EXPECT_EQ(std::vector<std::uint16_t>(in, in + 40),
                  std::vector<std::uint16_t>(out, out + 40));

        const std::uint8_t y[8] = {1, 0, 1, 1, 0, 0, 0, static_cast<std::uint8_t>(mode)};
        ASSERT_EQ(link->ModbusWriteBits(kPort, kDigital, "Y0", 8, y), MB_OK);
        std::uint8_t back[8] = {};
        ASSERT_EQ(link->ModbusReadBits(kPort, kDigital, "Y0", 8, back), MB_OK);
        EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), std::vector<std::uint8_t>(y, y + 8));
        // Closed so the next framing opens the port afresh.
        EXPECT_EQ(link->ModbusClose(kPort), MB_OK);
    }
}

TEST_F(LinkOnVirtualLine, AnswersOnlyAtTheRequiredLineSettings) {
    SimLineSettings required;
    required.baud = 9600;
    required.parity = kParityEven;
    sim.SetRequiredLine(required);
    struct Case {
        int baud, parity, mode;
        bool answers;
    };
    // Only the cases matching both required baud rate and parity answer, in either framing; any
    // other baud rate or parity gets no reply.
    for (const Case& c : {Case{9600, kParityEven, kLinkModeRtu, true},
                          Case{9600, kParityEven, kLinkModeAscii, true},
                          Case{19200, kParityEven, kLinkModeRtu, false},
                          Case{9600, kParityNone, kLinkModeRtu, false},
                          Case{9600, kParityOdd, kLinkModeAscii, false}}) {
        SCOPED_TRACE(std::to_string(c.baud) + " parity " + std::to_string(c.parity) + " mode " +
                     std::to_string(c.mode));
        // The 150 ms time-out keeps the cases without a reply short.
        ASSERT_EQ(Open(c.baud, c.parity, c.mode, 1, 150), MB_OK);
        std::uint16_t ident[2] = {};
        EXPECT_EQ(link->ModbusReadWords(kPort, kAnalog, "D4094", 2, ident),
                  c.answers ? MB_OK : MB_ERR_NO_REPLY);
    }
}

TEST_F(LinkOnVirtualLine, StoppingTheSimulatorLosesThePortAndTheNextOpenSaysWhy) {
    ASSERT_EQ(Open(19200, kParityNone, kLinkModeRtu, 3, 3000), MB_OK);
    std::uint16_t ident[2] = {};
    ASSERT_EQ(link->ModbusReadWords(kPort, kAnalog, "D4094", 2, ident), MB_OK);
    // While the line exists the port map marks its entry as present.
    EXPECT_TRUE(PortMap(store).Entries().at(0).present);

    // The simulator stops while the link waits for a reply that will not come: the stop, not the
    // three time-outs, ends the call, after one attempt.
    sim.SetFaults(kAnalog, SimFaults{true});
    Attempts attempts;
    link->AddObserver(&attempts);
    // Waits until the simulator has counted the earlier read and this one's request, so the stop
    // falls inside the wait for the reply.
    std::thread stopper([&] {
        while (sim.RequestCount() < 2)
            std::this_thread::sleep_for(milliseconds(5));
        std::this_thread::sleep_for(milliseconds(50));
        sim.Stop();
    });
    const auto started = Clock::now();
    EXPECT_EQ(link->ModbusReadWords(kPort, kAnalog, "D4094", 2, ident), MB_ERR_NO_REPLY);
    stopper.join();
    EXPECT_LT(MsSince(started), 3000);
    // Three attempts were allowed, but the lost line ended the call after the first.
    EXPECT_EQ(attempts.count, 1);
    link->RemoveObserver(&attempts);
    EXPECT_TRUE(link->PortLost(kPort));
    // The loss names both the link's port number and the endpoint it led to.
    const LinkPortLoss loss = link->LastPortLoss();
    EXPECT_EQ(loss.port, kPort);
    EXPECT_EQ(loss.device, endpoint);

    // The port map still names the line, which is gone.
    const auto entries = PortMap(store).Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, endpoint);
    EXPECT_FALSE(entries[0].present);
    EXPECT_FALSE(entries[0].denied);
    EXPECT_FALSE(entries[0].network);

    EXPECT_EQ(Open(19200, kParityNone, kLinkModeRtu, 3, 3000), MB_ERR_OPEN_FAILED);
    const LinkOpenFailure failure = link->LastOpenFailure();
    EXPECT_EQ(failure.result, MB_ERR_OPEN_FAILED);
    // The reason starts with the port's name, the endpoint in brackets and the device error.
    EXPECT_EQ(failure.reason.rfind("COM4 (" + endpoint + "): no such device", 0), 0u)
        << failure.reason;
    EXPECT_FALSE(link->IsOpen(kPort));
}

TEST_F(LinkOnVirtualLine, ASecondLinkFindsTheLineBusy) {
    ASSERT_EQ(Open(19200, kParityNone, kLinkModeRtu, 1, 300), MB_OK);
    ModbusLinkConfig config;
    // Resolves any port number to the same endpoint the fixture's link already holds.
    config.resolvePort = [this](int, std::string& path, std::string&) {
        path = endpoint;
        return true;
    };
    config.logPath = dir / "other.log";
    ModbusLink other(config);
    EXPECT_EQ(other.ModbusOpen(1, 19200, 8, 0, 0, kLinkModeRtu, 1, 300), MB_ERR_OPEN_FAILED);
    // The first link's open line makes the second fail with an in-use reason until ModbusClose
    // frees it.
    EXPECT_NE(other.LastOpenFailure().reason.find("in use"), std::string::npos);
    EXPECT_EQ(link->ModbusClose(kPort), MB_OK);
    ASSERT_EQ(other.ModbusOpen(1, 19200, 8, 0, 0, kLinkModeRtu, 1, 300), MB_OK);
    std::uint16_t ident[2] = {};
    EXPECT_EQ(other.ModbusReadWords(1, kDigital, "D4094", 2, ident), MB_OK);
    // The ident word of station 2 shows the reply came from the digital module over the freed
    // line.
    EXPECT_EQ(ident[0], kModelDio32);
}

} // namespace
