// The link on a line with a real line's flaws, made by the simulator on its pseudo-terminal: an
// adapter that reads back every request, stray bytes before replies, another station's reply
// first. Every function in both framings, what the tap and the traffic log show, and the
// health counts.

#include "link/LinkHealth.h"
#include "link/ModbusFrame.h"
#include "link/ModbusLink.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace kel;
using kel::test::Count;
using kel::test::SimLine;
using kel::test::TransactionRecorder;

namespace {

constexpr int kPort = SimLine::kPort;
constexpr int kAnalog = 1;
constexpr int kDigital = 2;

class LinkLineFlaws : public ::testing::TestWithParam<int> {
protected:
    LinkLineFlaws() : line(GetParam()), link(*line.link) {
        link.AddObserver(&records);
        link.AddObserver(&health);
    }
    ~LinkLineFlaws() override {
        link.RemoveObserver(&records);
        link.RemoveObserver(&health);
    }

    // One call of each function the link makes; every result.
    std::vector<int> EveryFunction() {
        std::vector<int> results;
        std::uint16_t words[2] = {};
        results.push_back(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, words));
        EXPECT_EQ(words[0], 200);
        const std::uint16_t out[3] = {11, 22, 33};
        results.push_back(link.ModbusWriteWords(kPort, kAnalog, "D1000", 3, out));
        const std::uint8_t y[4] = {1, 0, 1, 1};
        results.push_back(link.ModbusWriteBits(kPort, kDigital, "Y0", 4, y));
        std::uint8_t back[4] = {};
        results.push_back(link.ModbusReadBits(kPort, kDigital, "Y0", 4, back));
        EXPECT_EQ(back[2], 1);
        EXPECT_EQ(line.sim.Word(kAnalog, 1002), 33);
        return results;
    }

    SimLine line;
    ModbusLink& link;
    TransactionRecorder records;
    LinkHealth health;
};

TEST_P(LinkLineFlaws, EveryFunctionWorksThroughAnAdapterThatEchoes) {
    SimLineFlaws flaws;
    flaws.echo = true;
    line.sim.SetLineFlaws(flaws);
    for (EchoMode echo : {EchoMode::kAuto, EchoMode::kOn}) {
        SCOPED_TRACE(EchoModeName(echo));
        line.options.echo = echo;
        ASSERT_EQ(line.Open(1, 500), MB_OK);
        records.Take();
        EXPECT_EQ(EveryFunction(), std::vector<int>(4, MB_OK));
        ASSERT_EQ(records.Seen().size(), 4u);
        for (const LinkTransaction& t : records.Seen()) {
            // The tap shows the echo as such, and the reply without it.
            EXPECT_EQ(t.echo, t.sent) << t.function;
            EXPECT_FALSE(t.received.empty());
            EXPECT_NE(t.received, t.sent);
            EXPECT_TRUE(t.noise.empty());
            EXPECT_FALSE(t.echoFault);
        }
    }
    const std::string log = line.LogText();
    EXPECT_EQ(Count(log, "Echo ["), 8) << log;
    EXPECT_EQ(Count(log, "Received ["), 8) << log;
    EXPECT_EQ(health.Of(kPort, kAnalog).Failures(), 0);
}

// Echo off on a line that echoes: a write fails as it always did, and every record and the port
// say that the request came back, so what is shown and told is the adapter's echo, not noise or
// another station's frame.
TEST_P(LinkLineFlaws, EchoOffOnAnEchoingLineIsToldAsTheAdaptersEcho) {
    SimLineFlaws flaws;
    flaws.echo = true;
    line.sim.SetLineFlaws(flaws);
    line.options.echo = EchoMode::kOff;
    ASSERT_EQ(line.Open(1, 300), MB_OK);
    records.Take();
    EXPECT_FALSE(link.EchoedWhileOff(kPort));
    const std::uint16_t out[3] = {1, 2, 3};
    // A write's echo is longer than the noise skipped before a reply.
    EXPECT_NE(link.ModbusWriteWords(kPort, kAnalog, "D1000", 3, out), MB_OK);
    std::uint16_t words[2] = {};
    const int read = link.ModbusReadWords(kPort, kAnalog, "D4094", 2, words);
    EXPECT_TRUE(link.EchoedWhileOff(kPort));
    const std::vector<LinkTransaction> seen = records.Seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const LinkTransaction& t : seen)
        EXPECT_TRUE(t.echoWhileOff) << t.function;
    if (read == MB_OK) {
        EXPECT_EQ(seen[1].echo, seen[1].sent);
        EXPECT_TRUE(seen[1].foreign.empty()) << "the echo is not another station's frame";
    }
    EXPECT_EQ(health.Of(kPort, kAnalog).foreignFrames, 0);
    // Opened again, the port starts afresh.
    line.sim.SetLineFlaws(SimLineFlaws{});
    ASSERT_EQ(line.Open(1, 300), MB_OK);
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, words), MB_OK);
    EXPECT_FALSE(link.EchoedWhileOff(kPort));
}

TEST_P(LinkLineFlaws, JunkAndAnotherStationsReplyBeforeEveryReplyAreDroppedAndCounted) {
    SimLineFlaws flaws;
    flaws.echo = true;
    flaws.junk = {0xFF, 0x00};
    flaws.foreignStation = 9;
    flaws.foreignPercent = 100;
    line.sim.SetLineFlaws(flaws);
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    EXPECT_EQ(EveryFunction(), std::vector<int>(4, MB_OK));
    ASSERT_EQ(records.Seen().size(), 4u);
    for (const LinkTransaction& t : records.Seen()) {
        EXPECT_EQ(t.echo, t.sent);
        EXPECT_EQ(t.noise, (Bytes{0xFF, 0x00}));
        ASSERT_EQ(t.foreign.size(), 1u);
        // The foreign reply is the station's own with another station number.
        EXPECT_EQ(t.foreign[0].size(), t.received.size());
    }
    const StationHealth analog = health.Of(kPort, kAnalog);
    EXPECT_EQ(analog.transactions, 2);
    EXPECT_EQ(analog.Failures(), 0);
    EXPECT_EQ(analog.noiseBytes, 4);
    EXPECT_EQ(analog.foreignFrames, 2);
    const std::string log = line.LogText();
    EXPECT_EQ(Count(log, "Noise [2 bytes]"), 4) << log;
    EXPECT_EQ(Count(log, "Foreign ["), 4) << log;
}

// An adapter that reads nothing back on a port that requires its echo: told as an echo that did
// not come, whether the reply came alone or nothing came at all, never as one that differed.
TEST_P(LinkLineFlaws, AMissingEchoIsALineFaultWhenTheEchoIsRequired) {
    line.options.echo = EchoMode::kOn;
    ASSERT_EQ(line.Open(2, 300), MB_OK);
    std::uint16_t words[2] = {};
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, words), MB_ERR_NO_REPLY);
    EXPECT_TRUE(link.EchoFaulted(kPort));
    EXPECT_TRUE(link.EchoMissing(kPort));
    ASSERT_EQ(records.Seen().size(), 2u);
    for (const LinkTransaction& t : records.Seen()) {
        EXPECT_TRUE(t.echoFault);
        EXPECT_TRUE(t.echoMissing);
        EXPECT_FALSE(t.echo.empty()) << "what came instead of the echo: the reply";
        EXPECT_TRUE(t.received.empty());
    }
    const StationHealth h = health.Of(kPort, kAnalog);
    EXPECT_EQ(h.lineFaults, 2);
    EXPECT_EQ(h.timeouts, 0);
    EXPECT_EQ(h.Failures(), 2);
    EXPECT_EQ(Count(line.LogText(), "Echo Error ["), 2);

    // A silent station: nothing at all came, no echo either.
    SimFaults silent;
    silent.silent = true;
    line.sim.SetFaults(kAnalog, silent);
    records.Take();
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, words), MB_ERR_NO_REPLY);
    EXPECT_TRUE(link.EchoMissing(kPort));
    ASSERT_EQ(records.Seen().size(), 2u);
    for (const LinkTransaction& t : records.Seen()) {
        EXPECT_TRUE(t.echoFault && t.echoMissing);
        EXPECT_TRUE(t.echo.empty());
    }
    line.sim.SetFaults(kAnalog, SimFaults());

    // The same clean line with the echo left to be found: it works.
    line.options.echo = EchoMode::kAuto;
    ASSERT_EQ(line.Open(1, 300), MB_OK);
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, words), MB_OK);
}

TEST_P(LinkLineFlaws, AReplyWithAnotherStationNumberAloneLetsTheWaitRunOut) {
    // The station answers with the wrong number (a miswired address switch, a late reply of
    // another station): dropped, never taken for the reply.
    const bool rtu = GetParam() == kLinkModeRtu;
    line.sim.SetReplyFilter(
        [rtu](const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>& reply) {
            Bytes message;
            if (rtu)
                message.assign(reply.begin(), reply.end() - 2);
            else
                UnframeAscii(reply.data(), reply.size(), message);
            message[0] = 9;
            return rtu ? FrameRtu(message) : FrameAscii(message);
        });
    ASSERT_EQ(line.Open(1, 200), MB_OK);
    std::uint16_t words[2] = {};
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, words), MB_ERR_NO_REPLY);
    ASSERT_EQ(records.Seen().size(), 1u);
    EXPECT_EQ(records.Seen()[0].foreign.size(), 1u);
    EXPECT_TRUE(records.Seen()[0].received.empty());
    EXPECT_EQ(health.Of(kPort, kAnalog).foreignFrames, 1);
    EXPECT_EQ(health.Of(kPort, kAnalog).timeouts, 1);
}

INSTANTIATE_TEST_SUITE_P(Framing, LinkLineFlaws, ::testing::Values(kLinkModeRtu, kLinkModeAscii),
                         [](const auto& info) {
                             return info.param == kLinkModeRtu ? "Rtu" : "Ascii";
                         });

} // namespace
