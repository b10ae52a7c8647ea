// The simulator's injected faults against what a master counts: random noise and silences that
// come and go, on a pseudo-terminal with the real link and the program's own per-station counts.
// Long runs under faults rely on the two agreeing.

#include "FaultSchedule.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "link/LinkHealth.h"
#include "link/ModbusLink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kel;
using kel::test::ReadFileBytes;
using kel::test::TempDir;

namespace {

TEST(SimFaults, EveryInjectedFaultIsWhatTheMasterCounts) {
    TempDir dir;
    ModuleSimulator sim(kLinkModeRtu);
    sim.AddStation(4, kModelAi24);
    sim.AddStation(9, kModelDio32);
    sim.SetNoise(SimNoise{20, 20, 7});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    ModbusLink link(kel::test::LinkConfigFor(sim.DevicePath(), dir / "modbusdll.log"));
    LinkHealth health;
    link.AddObserver(&health);
    ASSERT_EQ(link.ModbusOpen(1, 19200, 8, 0, 0, kLinkModeRtu, 1, 30), MB_OK);
    link.ModbusSetReplyWait(1, 30); // a missing reply costs little

    FaultSchedule::Options options;
    options.silenceEverySeconds = 2;
    options.silenceForSeconds = 1;
    options.seed = 7;
    options.tallyFile = (dir / "tally.txt").string();
    std::map<int, SimTally> tallies;
    std::string tallyText;
    {
        FaultSchedule schedule(sim, {4}, options);
        std::uint16_t words[2];
        std::uint8_t bits[8];
        for (int i = 0; i < 40; ++i) {
            link.ModbusReadWords(1, 4, "D4094", 2, words);
            link.ModbusReadBits(1, 9, "X0", 8, bits);
        }
    } // the last tally is written
    tallies = sim.Tallies();
    tallyText = ReadFileBytes(dir / "tally.txt");
    link.RemoveObserver(&health);

    for (int station : {4, 9}) {
        SCOPED_TRACE(station);
        const SimTally& t = tallies[station];
        const StationHealth h = health.Of(1, station);
        EXPECT_EQ(h.transactions, t.requests);
        EXPECT_EQ(h.timeouts, t.dropped + t.silenced);
        EXPECT_EQ(h.checksums, t.corrupted);
        EXPECT_EQ(h.exceptions + h.others, 0);
        std::ostringstream line;
        line << "station " << station << " requests " << t.requests << " dropped " << t.dropped
             << " corrupted " << t.corrupted << " silenced " << t.silenced << "\n";
        EXPECT_NE(tallyText.find(line.str()), std::string::npos) << tallyText;
    }
    EXPECT_GT(tallies[4].dropped + tallies[9].dropped, 0);
    EXPECT_GT(tallies[4].corrupted + tallies[9].corrupted, 0);
    // Only station 4 is ever silenced, and then it answers nothing.
    EXPECT_GT(tallies[4].silenced, 0);
    EXPECT_EQ(tallies[9].silenced, 0);
    std::istringstream lines(tallyText);
    std::string word;
    std::vector<long long> lengths;
    for (std::string l; std::getline(lines, l);) {
        std::istringstream w(l);
        int station = 0;
        long long from = 0, to = 0;
        std::string a, b;
        if (!(w >> word) || word != "silence")
            continue;
        ASSERT_TRUE(w >> station >> a >> from >> b >> to) << l;
        EXPECT_EQ(station, 4);
        lengths.push_back(to - from);
    }
    ASSERT_GE(lengths.size(), 1u) << tallyText;
    // Each a second long, but the last, which the end of the schedule may cut short.
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i)
        EXPECT_GE(lengths[i], 1000) << tallyText;
    EXPECT_GT(lengths.back(), 0) << tallyText;
}

} // namespace
