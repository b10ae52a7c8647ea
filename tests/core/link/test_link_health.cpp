// Link health per station from the link's tap: the kinds of failure, response times, and a
// station that goes silent and comes back, against the simulator on a pseudo-terminal.

#include "link/LinkHealth.h"

#include "link/ModbusLink.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

using namespace kel;
using kel::test::SimLine;

namespace {

LinkTransaction Attempt(int station, int result, double responseMs, std::int64_t timeMs = 1000) {
    LinkTransaction t;
    t.port = 7;
    t.station = station;
    t.result = result;
    t.responseMs = responseMs;
    t.timeMs = timeMs;
    return t;
}

TEST(LinkHealth, CountsFailuresByKindAndTakesTheMedianResponse) {
    LinkHealth health;
    const struct {
        int result;
        double responseMs;
    } attempts[] = {{0, 3.0},  {0, 9.0}, {94, -1}, {92, 4.0},
                    {93, 4.5}, {2, 1.0}, {96, -1}, {0, 2.0}};
    std::int64_t time = 1000;
    for (const auto& a : attempts)
        health.OnTransaction(Attempt(4, a.result, a.responseMs, time += 10));
    const StationHealth h = health.Of(7, 4);
    EXPECT_EQ(h.transactions, 8);
    EXPECT_EQ(h.timeouts, 1);
    EXPECT_EQ(h.checksums, 2); // checksum and ASCII framing
    EXPECT_EQ(h.exceptions, 1);
    EXPECT_EQ(h.others, 1);
    EXPECT_EQ(h.Failures(), 5);
    EXPECT_EQ(h.lastFailureMs, 1070);
    EXPECT_DOUBLE_EQ(h.lastResponseMs, 2.0);
    EXPECT_DOUBLE_EQ(h.medianResponseMs, 3.5);  // of 3, 9, 4, 4.5, 1, 2
    EXPECT_EQ(health.Of(7, 5).transactions, 0); // another station, untouched
    EXPECT_EQ(health.Of(8, 4).transactions, 0); // the same number on another port

    const auto before = health.Generation();
    health.Reset();
    EXPECT_NE(health.Generation(), before);
    EXPECT_EQ(health.Of(7, 4).transactions, 0);
    EXPECT_DOUBLE_EQ(health.Of(7, 4).medianResponseMs, -1);
}

TEST(LinkHealth, AStationThatGoesSilentAndComesBack) {
    SimLine line;
    LinkHealth health;
    line.link->AddObserver(&health);
    ASSERT_EQ(line.Open(2, 100), 0);
    std::uint16_t words[2];
    auto read = [&] { return line.link->ModbusReadWords(SimLine::kPort, 1, "D4094", 2, words); };

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(read(), 0);
    StationHealth h = health.Of(SimLine::kPort, 1);
    EXPECT_EQ(h.transactions, 3);
    EXPECT_EQ(h.Failures(), 0);
    EXPECT_GE(h.lastResponseMs, 0);
    EXPECT_FALSE(h.Troubled());

    SimFaults silent;
    silent.silent = true;
    line.sim.SetFaults(1, silent);
    EXPECT_EQ(read(), 94);
    h = health.Of(SimLine::kPort, 1);
    EXPECT_EQ(h.transactions, 5); // both attempts of the call
    EXPECT_EQ(h.timeouts, 2);
    EXPECT_GT(h.lastFailureMs, 0);
    EXPECT_TRUE(h.Troubled());

    line.sim.SetFaults(1, SimFaults{});
    ASSERT_EQ(read(), 0);
    h = health.Of(SimLine::kPort, 1);
    EXPECT_EQ(h.transactions, 6);
    EXPECT_FALSE(h.lastFailed);
    EXPECT_TRUE(h.Troubled()); // 2 of the last 6 failed: still worth a look
    for (int i = 0; i < LinkHealth::kRecent; ++i)
        ASSERT_EQ(read(), 0);
    h = health.Of(SimLine::kPort, 1);
    EXPECT_FALSE(h.Troubled()); // the failures have rolled out of the recent ones
    EXPECT_EQ(h.timeouts, 2);   // and stay counted
    line.link->RemoveObserver(&health);
}

} // namespace
