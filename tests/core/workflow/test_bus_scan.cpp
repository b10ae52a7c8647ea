// The bus scan: the order it tries line settings in, and whole scans with the real link against
// simulated modules on a pseudo-terminal that answer only at their own line settings.

#include "workflow/BusScan.h"

#include "data/StationTypes.h"
#include "link/LinkHealth.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace kel;
using kel::test::TempDir;

namespace {

ScanLine Line(int baud, int parity, int mode) {
    ScanLine l;
    l.baud = baud;
    l.parity = parity;
    l.mode = mode;
    return l;
}

std::string Describe(const ScanLine& l) {
    static const char* parity[] = {"none", "odd", "even"};
    return std::to_string(l.baud) + "/" + parity[l.parity] + "/" +
           (l.mode == kLinkModeRtu ? "RTU" : "ASCII");
}

std::ptrdiff_t IndexOf(const std::vector<ScanLine>& lines, const ScanLine& l) {
    return std::find(lines.begin(), lines.end(), l) - lines.begin();
}

TEST(ScanCombinations, DefaultsFirstThenRtuThenOneChangeBeforeTwo) {
    const std::vector<ScanLine> all = ScanCombinations(ScanOptions());
    ASSERT_EQ(all.size(), 48u);
    std::set<std::tuple<int, int, int>> distinct;
    for (const auto& l : all)
        distinct.insert({l.baud, l.parity, l.mode});
    EXPECT_EQ(distinct.size(), 48u);

    EXPECT_EQ(all[0], Line(19200, kParityOdd, kLinkModeRtu)) << Describe(all[0]);
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(all[i].mode, kLinkModeRtu) << i;
    EXPECT_EQ(all[24], Line(19200, kParityOdd, kLinkModeAscii)) << Describe(all[24]);
    // Every line that changes one setting of the defaults comes before any that changes both.
    auto changes = [](const ScanLine& l) { return (l.baud != 19200) + (l.parity != kParityOdd); };
    for (std::size_t i = 1; i < 24; ++i)
        EXPECT_LE(changes(all[i - 1]), changes(all[i])) << Describe(all[i]);
    // The common alternatives early.
    EXPECT_LT(IndexOf(all, Line(9600, kParityOdd, kLinkModeRtu)), 4);
    EXPECT_LT(IndexOf(all, Line(19200, kParityEven, kLinkModeRtu)), 4);
    EXPECT_EQ(all[23], Line(1200, kParityNone, kLinkModeRtu)) << Describe(all[23]);

    // Restricted sets keep the order among what is left; values the link cannot use go.
    ScanOptions some;
    some.bauds = {1200, 9600, 14400};
    some.parities = {kParityNone, kParityEven, 7};
    some.modes = {kLinkModeAscii};
    const std::vector<ScanLine> few = ScanCombinations(some);
    ASSERT_EQ(few.size(), 4u);
    EXPECT_EQ(few[0], Line(9600, kParityEven, kLinkModeAscii)) << Describe(few[0]);
    EXPECT_EQ(few[3], Line(1200, kParityNone, kLinkModeAscii)) << Describe(few[3]);
}

// A project's line goes first, then the usual order without it; a line that differs from every
// usual one only in its data bits keeps the usual one of its framing too.
TEST(ScanCombinations, TheProjectsLineFirst) {
    struct Case {
        const char* what;
        ScanLine first;
        std::vector<int> bauds;
        std::size_t size;
        bool leads; // the project's line is tried first
    };
    ScanLine ascii8 = Line(4800, kParityNone, kLinkModeAscii);
    ascii8.dataBits = 8;
    const Case cases[] = {
        {"usual line", Line(4800, kParityEven, kLinkModeRtu), {}, 48, true},
        {"the defaults", ScanLine(), {}, 48, true},
        {"ASCII with 8 data bits", ascii8, {}, 49, true},
        {"a bit rate not chosen", Line(4800, kParityEven, kLinkModeRtu), {9600, 19200}, 12, false},
        {"not a bit rate", Line(4801, kParityEven, kLinkModeRtu), {}, 48, false},
    };
    for (const Case& c : cases) {
        ScanOptions options;
        options.first = c.first;
        options.bauds = c.bauds;
        const std::vector<ScanLine> lines = ScanCombinations(options);
        ASSERT_EQ(lines.size(), c.size) << c.what;
        EXPECT_EQ(lines[0] == c.first, c.leads) << c.what << ": " << Describe(lines[0]);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.first), c.leads ? 1 : 0) << c.what;
        // After it, the usual order.
        ScanOptions usualOptions;
        usualOptions.bauds = c.bauds;
        std::vector<ScanLine> usual = ScanCombinations(usualOptions);
        usual.erase(std::remove(usual.begin(), usual.end(), c.first), usual.end());
        EXPECT_TRUE(std::equal(usual.begin(), usual.end(), lines.begin() + (c.leads ? 1 : 0)))
            << c.what;
    }
}

TEST(ProbeWait, BothFramesOnTheWirePlusTheMargin) {
    // RTU 8 + 9 bytes of 11 bits (8O1) at 19200 bit/s: 9.7 ms, rounded up.
    EXPECT_EQ(ProbeReplyWaitMs(Line(19200, kParityOdd, kLinkModeRtu), 20), 10 + 20);
    // ASCII 17 + 19 characters of 9 bits (7N1) at 1200 bit/s: 270 ms.
    EXPECT_EQ(ProbeReplyWaitMs(Line(1200, kParityNone, kLinkModeAscii), 0), 270);
    // Two stop bits, 115200 bit/s: 17 x 12 bits is 1.8 ms.
    ScanLine two = Line(115200, kParityEven, kLinkModeRtu);
    two.stopBits = kStopBitsTwo;
    EXPECT_EQ(ProbeReplyWaitMs(two, 5), 2 + 5);
}

// Simulated modules at given line settings, and a link whose port 4 is their pseudo-terminal.
class BusScanOnLine : public ::testing::Test {
protected:
    static constexpr int kPort = 4;

    void StartLine(int mode, const SimLineSettings& line) {
        sim.SetMode(mode);
        sim.SetRequiredLine(line);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        ModbusLinkConfig config;
        const std::string device = sim.DevicePath();
        config.resolvePort = [device](int port, std::string& path, std::string& reason) {
            if (port != kPort) {
                reason = "not the test port";
                return false;
            }
            path = device;
            return true;
        };
        config.logPath = dir / "modbusdll.log";
        link = std::make_unique<ModbusLink>(config);
    }
    ScanResult Scan(ScanOptions options, const ScanProgressFn& progress = {}) {
        options.port = kPort;
        return RunBusScan(*link, options, cancel, progress);
    }

    TempDir dir;
    ModuleSimulator sim;
    std::unique_ptr<ModbusLink> link;
    std::atomic<bool> cancel{false};
};

TEST_F(BusScanOnLine, FindsALineAt9600EvenAsciiWithExactlyItsStations) {
    sim.AddStation(7, kModelAi12);
    sim.AddStation(19, kModelDio32);
    SimLineSettings at;
    at.baud = 9600;
    at.parity = kParityEven;
    StartLine(kLinkModeAscii, at);

    // Tried before it: 19200 odd, 19200 even, 9600 odd, all silent.
    ScanOptions options;
    options.firstStation = 6;
    options.lastStation = 20;
    options.bauds = {19200, 9600};
    options.parities = {kParityOdd, kParityEven};
    options.modes = {kLinkModeAscii};
    options.replyMarginMs = 5; // a pseudo-terminal has no wire
    std::vector<ScanProgress> seen;
    const ScanResult r = Scan(options, [&](const ScanProgress& p) { seen.push_back(p); });

    ASSERT_EQ(r.modules.size(), 2u);
    const ScanLine expected = Line(9600, kParityEven, kLinkModeAscii);
    EXPECT_EQ(r.modules[0].station, 7);
    EXPECT_EQ(r.modules[0].model, kModelAi12);
    EXPECT_EQ(r.modules[0].modelName, "KX-AI12");
    EXPECT_EQ(r.modules[0].firmware, SimStation::kFirmwareVersion);
    EXPECT_EQ(FirmwareText(r.modules[0].firmware), "1.03");
    EXPECT_EQ(r.modules[1].station, 19);
    EXPECT_EQ(r.modules[1].modelName, "KX-DIO32");
    for (const auto& m : r.modules) {
        EXPECT_EQ(m.line, expected) << Describe(m.line);
        EXPECT_EQ(m.exception, 0);
    }
    EXPECT_EQ(r.combinations, 4);
    EXPECT_EQ(r.combinationsTried, 4);
    EXPECT_EQ(r.framesSent, 4 * 15);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.openResult, MB_OK);
    // Progress before every probe, in order.
    ASSERT_EQ(seen.size(), 60u);
    EXPECT_EQ(seen.front().combination, 1);
    EXPECT_EQ(seen.front().station, 6);
    EXPECT_EQ(seen.back().combination, 4);
    EXPECT_EQ(seen.back().combinations, 4);
    EXPECT_EQ(seen.back().line, expected);
    EXPECT_EQ(seen.back().station, 20);
    EXPECT_EQ(seen.back().framesSent, 59);
    EXPECT_FALSE(link->IsOpen(kPort)) << "the scan closes the port";
}

// A line at a new project's settings is found by the first combination, and the scan stops
// there although these modules would answer at anything. A station that refuses the ident read
// answers too.
TEST_F(BusScanOnLine, FindsALineAtTheDefaultsAtTheFirstCombination) {
    sim.AddStation(1, kModelAio24);
    sim.AddStation(2, kModelAi12);
    sim.AddStation(31, kModelAi24);
    SimFaults refuses;
    refuses.exceptionCode = 2;
    sim.SetFaults(2, refuses);
    StartLine(ModuleSimulator::kModeAny, SimLineSettings());

    const ScanResult r = Scan(ScanOptions());
    EXPECT_EQ(r.combinations, 48);
    EXPECT_EQ(r.combinationsTried, 1);
    EXPECT_EQ(r.framesSent, 31);
    ASSERT_EQ(r.modules.size(), 3u);
    EXPECT_EQ(r.modules[0].station, 1);
    EXPECT_EQ(r.modules[0].modelName, "KX-AIO24");
    EXPECT_EQ(r.modules[1].station, 2);
    EXPECT_EQ(r.modules[1].exception, 2);
    EXPECT_EQ(r.modules[1].model, 0);
    EXPECT_EQ(r.modules[2].station, 31);
    EXPECT_EQ(r.modules[2].model, kModelAi24);
    for (const auto& m : r.modules)
        EXPECT_EQ(m.line, ScanLine()) << Describe(m.line);
}

// A line away from the defaults, scanned for a project set to it: its settings are tried first,
// so the modules are found by the first pass over the station numbers, not after 30 others.
// Every probe reaches the tap marked as one, and none of them counts in the link health.
TEST_F(BusScanOnLine, AProjectsLineIsFoundByTheFirstPassAndItsProbesCountForNothing) {
    sim.AddStation(3, kModelAi12);
    SimLineSettings at;
    at.baud = 4800;
    at.parity = kParityNone;
    StartLine(kLinkModeRtu, at);
    struct Tap : ILinkObserver {
        long probes = 0, others = 0;
        void OnTransaction(const LinkTransaction& t) override { ++(t.probe ? probes : others); }
    } tap;
    LinkHealth health;
    link->AddObserver(&tap);
    link->AddObserver(&health);

    ScanOptions options;
    options.lastStation = 4;
    options.bauds = {19200, 9600, 4800};
    options.modes = {kLinkModeRtu};
    options.replyMarginMs = 5;
    const ScanResult usual = Scan(options);
    ASSERT_EQ(usual.modules.size(), 1u);
    EXPECT_EQ(usual.combinationsTried, 9) << "the usual order tries 4800 without parity last";

    options.first = Line(4800, kParityNone, kLinkModeRtu);
    const ScanResult r = Scan(options);
    ASSERT_EQ(r.modules.size(), 1u);
    EXPECT_EQ(r.modules[0].station, 3);
    EXPECT_EQ(r.modules[0].line, *options.first);
    EXPECT_EQ(r.combinationsTried, 1);
    EXPECT_EQ(r.framesSent, 4);

    EXPECT_EQ(tap.probes, usual.framesSent + r.framesSent);
    EXPECT_EQ(tap.others, 0);
    for (int station = 1; station <= 4; ++station)
        EXPECT_EQ(health.Of(kPort, station).transactions, 0) << station;

    // The mark ends with the scan: the port opened again for work is counted.
    ASSERT_EQ(link->ModbusOpen(kPort, 4800, 8, kStopBitsOne, kParityNone, kLinkModeRtu, 1, 500),
              MB_OK);
    std::uint16_t ident[2] = {};
    EXPECT_EQ(link->ModbusReadWords(kPort, 3, "D4094", 2, ident), MB_OK);
    EXPECT_EQ(health.Of(kPort, 3).transactions, 1);
    EXPECT_EQ(tap.others, 1);
    link->RemoveObserver(&tap);
    link->RemoveObserver(&health);
}

TEST_F(BusScanOnLine, EmptyLineReportsNothing) {
    StartLine(ModuleSimulator::kModeAny, SimLineSettings());
    ScanOptions options;
    options.firstStation = 1;
    options.lastStation = 10;
    options.bauds = {115200};
    options.parities = {kParityNone, kParityEven};
    options.modes = {kLinkModeRtu};
    const ScanResult r = Scan(options);
    EXPECT_TRUE(r.modules.empty());
    EXPECT_EQ(r.combinationsTried, 2);
    EXPECT_EQ(r.framesSent, 20);
    EXPECT_EQ(r.damagedReplies, 0);
    EXPECT_FALSE(r.cancelled);
}

TEST_F(BusScanOnLine, CancelStopsBeforeTheNextProbe) {
    StartLine(ModuleSimulator::kModeAny, SimLineSettings());
    int calls = 0;
    const ScanResult r = Scan(ScanOptions(), [&](const ScanProgress& p) {
        ++calls;
        if (p.framesSent == 3)
            cancel = true;
    });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.framesSent, 3);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(r.modules.empty());
    EXPECT_FALSE(link->IsOpen(kPort));

    // Cancelled before it starts: nothing is sent.
    const ScanResult none = Scan(ScanOptions());
    EXPECT_TRUE(none.cancelled);
    EXPECT_EQ(none.framesSent, 0);
    EXPECT_EQ(none.combinationsTried, 0);
}

// A port without a device ends the scan at once with the link's reason.
TEST_F(BusScanOnLine, PortThatCannotBeOpenedEndsTheScan) {
    StartLine(ModuleSimulator::kModeAny, SimLineSettings());
    ScanOptions options;
    const ScanResult r = RunBusScan(*link, options, cancel); // port 1: no device
    EXPECT_EQ(r.openResult, MB_ERR_OPEN_FAILED);
    EXPECT_NE(r.openError.find("COM1"), std::string::npos) << r.openError;
    EXPECT_EQ(r.framesSent, 0);
    EXPECT_TRUE(r.modules.empty());
}

// The adapter goes in the middle of the scan: the scan ends there and says so, instead of sending
// the rest of its probes into a device that is gone.
TEST_F(BusScanOnLine, AnAdapterThatGoesEndsTheScanWithTheReason) {
    sim.AddStation(30, kModelAi12);
    StartLine(ModuleSimulator::kModeAny, SimLineSettings());
    ScanOptions options;
    const ScanResult r = Scan(options, [this](const ScanProgress& p) {
        if (p.station == 5)
            sim.Stop(); // its side of the pseudo-terminal closes: ours hangs up
    });
    EXPECT_EQ(r.openResult, MB_PORT_LOST);
    EXPECT_NE(r.openError.find("the device went away"), std::string::npos) << r.openError;
    EXPECT_EQ(r.framesSent, 5); // stations 1 to 4, and the one that found it gone
    EXPECT_TRUE(r.modules.empty());
    EXPECT_FALSE(link->IsOpen(kPort));
}

} // namespace
