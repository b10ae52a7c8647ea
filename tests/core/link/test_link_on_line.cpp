// The link against the simulator over a real pseudo-terminal: every function in both framings,
// retries and their errors, split and stray bytes, and what reaches the traffic log.

#include "link/ModbusFrame.h"
#include "link/ModbusLink.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kel;
using kel::test::Count;
using kel::test::SimLine;

namespace {

constexpr int kPort = SimLine::kPort;
constexpr int kAnalog = 1;
constexpr int kDigital = 2;

long long MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t)
        .count();
}

class LinkOnLine : public ::testing::TestWithParam<int> {
protected:
    LinkOnLine() : line(GetParam()), link(*line.link) {}
    SimLine line;
    ModbusLink& link;
};

TEST_P(LinkOnLine, ReadsAndWritesWordsAndBits) {
    ASSERT_EQ(line.Open(1, 500), MB_OK);

    std::uint16_t ident[2] = {};
    ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, ident), MB_OK);
    EXPECT_EQ(ident[0], 200);
    EXPECT_EQ(ident[1], SimStation::kFirmwareVersion);

    // A full download-sized block of words and back.
    std::uint16_t out[50], in[60];
    for (int i = 0; i < 50; ++i)
        out[i] = static_cast<std::uint16_t>(0xF000 + i * 37);
    ASSERT_EQ(link.ModbusWriteWords(kPort, kAnalog, "D1000", 50, out), MB_OK);
    EXPECT_EQ(line.sim.Word(kAnalog, 1049), 0xF000 + 49 * 37);
    ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D1000", 60, in), MB_OK);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(in[i], out[i]) << i;
    EXPECT_EQ(in[50], 5000) << "factory digital maximum of channel 3";

    // Outputs Y0..Y17: any non-zero byte writes a 1, reads give exactly 0 or 1.
    const std::uint8_t y[16] = {1, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    ASSERT_EQ(link.ModbusWriteBits(kPort, kDigital, "Y0", 16, y), MB_OK);
    EXPECT_TRUE(line.sim.Coil(kDigital, 2));
    EXPECT_TRUE(line.sim.Coil(kDigital, 15));
    std::uint8_t back[17];
    back[16] = 0xEE;
    ASSERT_EQ(link.ModbusReadBits(kPort, kDigital, "Y0", 16, back), MB_OK);
    const std::uint8_t want[16] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(back, want, 16));
    EXPECT_EQ(back[16], 0xEE);

    // Inputs X2260..X2277 are coils 1200..1215 of the module.
    std::uint8_t x[16];
    ASSERT_EQ(link.ModbusReadBits(kPort, kDigital, "X2260", 16, x), MB_OK);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(x[i], line.sim.Coil(kDigital, 1200 + i) ? 1 : 0);
}

TEST_P(LinkOnLine, ExceptionRepliesAreRetriedThenReturned) {
    ASSERT_EQ(line.Open(3, 500), MB_OK);
    std::uint16_t w[1];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D5000", 1, w), 2);
    EXPECT_EQ(line.sim.RequestCount(), 3) << "every attempt is made";
    // An exception reply ends each read at once instead of waiting for the time-out.
    EXPECT_LT(MsSince(start), 3 * (50 + 100));
    if (GetParam() == kLinkModeRtu)
        EXPECT_EQ(Count(line.LogText(), "Received [5 bytes]"), 3);
    else
        EXPECT_EQ(Count(line.LogText(), "Received [11 bytes]"), 3);
    // Writing a read-only register is refused the same way; the port stays usable.
    const std::uint16_t v = 1;
    EXPECT_EQ(link.ModbusWriteWords(kPort, kAnalog, "D1330", 1, &v), 2);
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D1330", 1, w), MB_OK);
}

TEST_P(LinkOnLine, SplitAndDelayedRepliesAreCollected) {
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    SimFaults faults;
    faults.splitPieces = 4;
    faults.splitGapMs = 40; // less than the 100 ms that end a read
    faults.extraDelayMs = 150;
    line.sim.SetFaults(kAnalog, faults);
    std::uint16_t w[20];
    ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D1000", 20, w), MB_OK);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(line.sim.RequestCount(), 1);
}

TEST_P(LinkOnLine, CorruptChecksumIs92AfterEveryAttempt) {
    ASSERT_EQ(line.Open(2, 300), MB_OK);
    SimFaults faults;
    faults.corruptChecksum = true;
    line.sim.SetFaults(kAnalog, faults);
    std::uint16_t w[1];
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 1, w), MB_ERR_CHECKSUM);
    EXPECT_EQ(line.sim.RequestCount(), 2);
    const std::string log = line.LogText();
    if (GetParam() == kLinkModeRtu) {
        // The entry carries the last byte of the reply: the damaged second CRC byte.
        const Bytes good = FrameRtu({1, 3, 2, 0, 200});
        char last[8];
        std::snprintf(last, sizeof(last), "%02X ", good.back() ^ 0x5A);
        EXPECT_EQ(Count(log, std::string("\r\nCRC Error [1 bytes]\r\n") + last + "\r\n"), 2) << log;
    } else {
        EXPECT_EQ(Count(log, "CRC Error"), 0) << "ASCII checksum errors are not logged";
    }
}

TEST_P(LinkOnLine, LowerCaseAndFunction80RepliesAreNoErrors) {
    ASSERT_EQ(line.Open(1, 300), MB_OK);
    const bool rtu = GetParam() == kLinkModeRtu;
    // Function byte 0x80 is not an exception: the reply is taken as data.
    line.sim.SetReplyFilter([rtu](const Bytes&, const Bytes&) {
        const Bytes m = {1, 0x80, 2, 0x12, 0x34};
        Bytes f = rtu ? FrameRtu(m) : FrameAscii(m);
        if (!rtu)
            for (auto& c : f)
                c = static_cast<std::uint8_t>(std::tolower(c));
        return f;
    });
    std::uint16_t w[1] = {};
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D0", 1, w), MB_OK);
    EXPECT_EQ(w[0], 0x1234);
}

TEST_P(LinkOnLine, StrayBytesArePurgedBeforeTheNextRequest) {
    ASSERT_EQ(line.Open(1, 300), MB_OK);
    // Replies followed by noise, which stays in the port after each read.
    line.sim.SetReplyFilter([](const Bytes&, const Bytes& reply) {
        Bytes f = reply;
        for (int b : {0x01, 0x83, 0x02, 0xC0, 0xF1, int(':'), int('0')})
            f.push_back(static_cast<std::uint8_t>(b));
        return f;
    });
    for (int i = 0; i < 4; ++i) {
        std::uint16_t w[2] = {};
        ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK) << i;
        EXPECT_EQ(w[0], 200);
    }
}

TEST_P(LinkOnLine, SilentStationIs94AfterAllAttemptsAndLogsNoReply) {
    ASSERT_EQ(line.Open(2, 0), MB_OK);
    SimFaults faults;
    faults.silent = true;
    line.sim.SetFaults(kAnalog, faults);
    std::uint16_t w[1];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 1, w), MB_ERR_NO_REPLY);
    // A time-out shorter than one read is in effect the read's own limit: 500 ms + 10 ms/byte.
    const std::size_t wanted = GetParam() == kLinkModeRtu ? 7 : 15; // 5-byte reply message
    EXPECT_GE(MsSince(start), 2 * (50 + 500 + 10 * static_cast<long long>(wanted)));
    EXPECT_EQ(line.sim.RequestCount(), 2);
    const std::string log = line.LogText();
    EXPECT_EQ(Count(log, "Send ["), 2);
    EXPECT_EQ(Count(log, "Received"), 0);
    // The port stays open and usable.
    EXPECT_EQ(link.ModbusReadWords(kPort, kDigital, "D4094", 1, w), MB_OK);
    EXPECT_EQ(w[0], 100);
}

// Station 0 is the broadcast address: a write reaches every station, goes out once whatever the
// attempts (nobody answers, so nothing is retried), and is reported as sent without waiting for a
// reply; the link goes on with the next call at once.
TEST_P(LinkOnLine, ABroadcastWriteIsSentOnceAndNotWaitedFor) {
    ASSERT_EQ(line.Open(3, 2000), MB_OK);
    const std::uint16_t delay[1] = {7};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.ModbusWriteWords(kPort, 0, "D1297", 1, delay), MB_OK);
    EXPECT_LT(MsSince(start), 2000) << "no reply time-out was waited for";
    EXPECT_EQ(Count(line.LogText(), "Send ["), 1);
    std::uint16_t w[1] = {};
    ASSERT_EQ(link.ModbusReadWords(kPort, kAnalog, "D1297", 1, w), MB_OK);
    EXPECT_EQ(w[0], 7);
    ASSERT_EQ(link.ModbusReadWords(kPort, kDigital, "D1297", 1, w), MB_OK);
    EXPECT_EQ(w[0], 7);
    EXPECT_EQ(link.ModbusReadWords(kPort, 0, "D1297", 1, w), MB_ERR_BAD_ARG);
}

// A bounded reply wait takes a prompt reply and gives up on one that comes later than the bound,
// where the normal time-outs take it. Every late reply but the last is waited for, so none is
// left on the line for a later request.
TEST_P(LinkOnLine, ReplyWaitBoundGivesUpOnALateReply) {
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    std::uint16_t w[2] = {};
    ASSERT_EQ(link.ModbusSetReplyWait(kPort, 30), MB_OK);
    EXPECT_EQ(link.ModbusReadWords(kPort, kDigital, "D4094", 2, w), MB_OK);
    EXPECT_EQ(w[0], 100);

    SimFaults late;
    late.extraDelayMs = 150; // from the request: 100 ms after the pause
    line.sim.SetFaults(kAnalog, late);
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK)
        << "a new open starts without the bound";
    ASSERT_EQ(link.ModbusSetReplyWait(kPort, 30), MB_OK);
    ASSERT_EQ(link.ModbusSetReplyWait(kPort, -1), MB_OK);
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK) << "bound lifted";

    ASSERT_EQ(link.ModbusSetReplyWait(kPort, 30), MB_OK);
    const int received = Count(line.LogText(), "Received");
    EXPECT_EQ(link.ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_ERR_NO_REPLY);
    EXPECT_EQ(Count(line.LogText(), "Received"), received);

    EXPECT_EQ(link.ModbusSetReplyWait(kPort + 1, 30), MB_ERR_NOT_OPEN);
    EXPECT_EQ(link.ModbusSetReplyWait(0, 30), MB_ERR_BAD_ARG);
}

INSTANTIATE_TEST_SUITE_P(Framing, LinkOnLine, ::testing::Values(kLinkModeRtu, kLinkModeAscii),
                         [](const auto& info) {
                             return std::string(info.param == kLinkModeRtu ? "Rtu" : "Ascii");
                         });

// The worked example, "read 1 word at address 0 from station 1". The modules map no D0, so the
// simulator is told to answer it.
void AnswerD0(SimLine& line, bool rtu) {
    line.sim.SetReplyFilter([rtu](const Bytes&, const Bytes&) {
        const Bytes m = {1, 3, 2, 0, 0};
        return rtu ? FrameRtu(m) : FrameAscii(m);
    });
}

TEST(LinkOnLineLog, RequestAndReplyBytesAsWrittenToThePort) {
    SimLine line;
    AnswerD0(line, true);
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    std::uint16_t w[1];
    ASSERT_EQ(line.link->ModbusReadWords(kPort, kAnalog, "D0", 1, w), MB_OK);
    EXPECT_EQ(w[0], 0);
    const std::string reply = [] {
        const Bytes f = FrameRtu({1, 3, 2, 0, 0});
        std::string s;
        char b[4];
        for (auto x : f) {
            std::snprintf(b, sizeof(b), "%02X ", x);
            s += b;
        }
        return s;
    }();
    EXPECT_EQ(line.LogText(), "\r\nSend [8 bytes]\r\n01 03 00 00 00 01 84 0A \r\n"
                              "\r\nReceived [7 bytes]\r\n" +
                                  reply + "\r\n");

    SimLine ascii(kLinkModeAscii);
    AnswerD0(ascii, false);
    ASSERT_EQ(ascii.Open(1, 500), MB_OK);
    ASSERT_EQ(ascii.link->ModbusReadWords(kPort, kAnalog, "D0", 1, w), MB_OK);
    EXPECT_EQ(ascii.LogText().substr(0, 19 + 17 * 3),
              "\r\nSend [17 bytes]\r\n3A 30 31 30 33 30 30 30 30 30 30 30 31 46 42 0D 0A ");
}

TEST(LinkOnLineConcurrency, CloseWaitsForARunningTransaction) {
    SimLine line;
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    SimFaults slow;
    slow.extraDelayMs = 200;
    line.sim.SetFaults(kAnalog, slow);
    std::uint16_t w[2] = {};
    int result = -1;
    std::thread worker([&] { result = line.link->ModbusReadWords(kPort, kAnalog, "D4094", 2, w); });
    // Let the worker get into its transaction, then close from this thread.
    const auto start = std::chrono::steady_clock::now();
    while (line.sim.RequestCount() == 0 && MsSince(start) < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(line.link->ModbusClose(kPort), MB_OK);
    worker.join();
    EXPECT_EQ(result, MB_OK) << "the transaction finished before the port closed";
    EXPECT_EQ(w[0], 200);
    EXPECT_FALSE(line.link->IsOpen(kPort));
}

} // namespace
