// The link's tap against the simulator over a real pseudo-terminal: what an observer is told of
// a success, of every failed attempt (time-out, checksum, exception) with the bytes of each,
// and that a removed observer hears nothing more.

#include "link/LinkObserver.h"
#include "link/ModbusFrame.h"
#include "link/ModbusLink.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

using namespace kel;
using kel::test::SimLine;
using Recorder = kel::test::TransactionRecorder;

namespace {

// The simulator line serves this port number, so every call and every recorded transaction's port
// must use it.
constexpr int kPort = SimLine::kPort;
constexpr int kAnalog = 1;
constexpr int kDigital = 2;

// Gives wall-clock milliseconds since the epoch, the scale in which a reading taken before and
// after a call must enclose timeMs.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(LinkTap, ReportsASuccessfulReadWithItsFramesInRtu) {
    SimLine line(kLinkModeRtu);
    ASSERT_EQ(line.Open(3, 500), MB_OK);
    Recorder rec;
    line.link->AddObserver(&rec);
    // Adding the same observer twice must still deliver each transaction once. The size check of 1
    // below fails if the duplicate is kept.
    line.link->AddObserver(&rec); // once is enough

    const std::int64_t before = NowMs();
    std::uint16_t w[2];
    ASSERT_EQ(line.link->ModbusReadWords(kPort, kAnalog, "D4094", 2, w), MB_OK);
    const std::int64_t after = NowMs();

    const auto seen = rec.Seen();
    ASSERT_EQ(seen.size(), 1u);
    const LinkTransaction& t = seen[0];
    EXPECT_EQ(t.port, kPort);
    EXPECT_EQ(t.station, kAnalog);
    EXPECT_EQ(t.function, kFnReadWords);
    EXPECT_EQ(t.element, "D4094");
    EXPECT_EQ(t.address, 4094);
    EXPECT_EQ(t.quantity, 2);
    EXPECT_EQ(t.wireQuantity, 2);
    EXPECT_EQ(t.attempt, 1);
    // The attempts field mirrors the 3 given to Open, and attempt counts from 1, so a first-try
    // success reports 1 of 3.
    EXPECT_EQ(t.attempts, 3);
    EXPECT_EQ(t.result, MB_OK);
    EXPECT_GE(t.timeMs, before);
    EXPECT_LE(t.timeMs, after);
    EXPECT_EQ(t.sent, FrameRtu(BuildReadRequest(kAnalog, kFnReadWords, 4094, 2)));
    // The reply carries byte count 4, the first word as 0 and 200, then w[1] as read, so the
    // second word's value is not fixed here.
    EXPECT_EQ(t.received,
              FrameRtu({kAnalog, kFnReadWords, 4, 0, 200, static_cast<std::uint8_t>(w[1] >> 8),
                        static_cast<std::uint8_t>(w[1] & 0xFF)}));
    // A measured reply time is never negative. The failure test expects -1 for an attempt that got
    // no reply.
    EXPECT_GE(t.responseMs, 0.0);
    EXPECT_LT(t.responseMs, 1000.0);
    line.link->RemoveObserver(&rec);
}

TEST(LinkTap, ReportsAWriteInAsciiWithTheResolvedAddress) {
    SimLine line(kLinkModeAscii);
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    Recorder rec;
    line.link->AddObserver(&rec);
    const std::uint8_t bits[3] = {1, 0, 1};
    ASSERT_EQ(line.link->ModbusWriteBits(kPort, kDigital, "Y2", 3, bits), MB_OK);
    line.link->RemoveObserver(&rec);

    const auto seen = rec.Seen();
    ASSERT_EQ(seen.size(), 1u);
    const LinkTransaction& t = seen[0];
    EXPECT_EQ(t.station, kDigital);
    EXPECT_EQ(t.function, kFnWriteBits);
    EXPECT_EQ(t.element, "Y2");
    // Y2 resolves to coil address 2, and the request frame carries that resolved number.
    EXPECT_EQ(t.address, 2);
    EXPECT_EQ(t.sent, FrameAscii(BuildWriteBitsRequest(kDigital, 2, 3, bits)));
    // The echo of a multiple write: station, function, address, quantity.
    EXPECT_EQ(t.received, FrameAscii({kDigital, kFnWriteBits, 0, 2, 0, 3}));
    EXPECT_EQ(t.result, MB_OK);
    EXPECT_GE(t.responseMs, 0.0);
}

// Pairs a trace label with the simulator faults that cause one failure and with the code that both
// the call and every recorded attempt must return.
struct FailureCase {
    const char* what;
    SimFaults faults;
    int result;
};

// Each failure is retried: the observer sees both attempts, each with its own bytes and code.
TEST(LinkTap, ReportsEveryFailedAttemptWithItsBytes) {
    SimFaults silent, corrupt, exception;
    silent.silent = true;
    corrupt.corruptChecksum = true;
    // A device exception code is returned as the result itself, so this case expects 2, not a link
    // error.
    exception.exceptionCode = 2;
    const FailureCase cases[] = {
        {"silent", silent, MB_ERR_NO_REPLY},
        {"checksum", corrupt, MB_ERR_CHECKSUM},
        {"exception", exception, 2},
    };
    // The simulator's reply to a one-word read: byte count 2, the word 200 and its CRC. The
    // checksum case expects it with the last byte altered.
    const Bytes good = FrameRtu({kAnalog, kFnReadWords, 2, 0, 200});
    Bytes damaged = good;
    damaged.back() ^= 0x5A; // what the simulator's corruptChecksum does to the last CRC byte
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimLine line(kLinkModeRtu);
        // Two attempts per call give exactly two recorded transactions per case.
        ASSERT_EQ(line.Open(2, 300), MB_OK);
        ASSERT_EQ(line.link->ModbusSetReplyWait(kPort, 100), MB_OK); // a short silent wait
        line.sim.SetFaults(kAnalog, c.faults);
        Recorder rec;
        line.link->AddObserver(&rec);
        std::uint16_t w[1];
        EXPECT_EQ(line.link->ModbusReadWords(kPort, kAnalog, "D4094", 1, w), c.result);
        line.link->RemoveObserver(&rec);

        const auto seen = rec.Seen();
        ASSERT_EQ(seen.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const LinkTransaction& t = seen[i];
            EXPECT_EQ(t.attempt, i + 1);
            EXPECT_EQ(t.attempts, 2);
            EXPECT_EQ(t.station, kAnalog);
            EXPECT_EQ(t.function, kFnReadWords);
            EXPECT_EQ(t.element, "D4094");
            EXPECT_EQ(t.result, c.result);
            EXPECT_EQ(t.sent, FrameRtu(BuildReadRequest(kAnalog, kFnReadWords, 4094, 1)));
            if (c.result == MB_ERR_NO_REPLY) {
                EXPECT_TRUE(t.received.empty());
                EXPECT_EQ(t.responseMs, -1.0);
            } else {
                // A checksum failure still records the damaged bytes. An exception reply is the
                // station, the function with 0x80 set, and code 2.
                EXPECT_EQ(t.received, c.result == MB_ERR_CHECKSUM
                                          ? damaged
                                          : FrameRtu({kAnalog, kFnReadWords | 0x80, 2}));
                EXPECT_GE(t.responseMs, 0.0);
            }
        }
        // The attempts are reported in the order they were made.
        EXPECT_LE(seen[0].timeMs, seen[1].timeMs);
    }
}

TEST(LinkTap, ARemovedObserverHearsNothingMore) {
    SimLine line(kLinkModeRtu);
    ASSERT_EQ(line.Open(1, 500), MB_OK);
    Recorder kept, removed;
    line.link->AddObserver(&kept);
    line.link->AddObserver(&removed);
    std::uint16_t w[1];
    ASSERT_EQ(line.link->ModbusReadWords(kPort, kAnalog, "D4094", 1, w), MB_OK);
    // The observer named removed has seen only the first read, kept sees the first two, and
    // neither sees the third.
    line.link->RemoveObserver(&removed);
    ASSERT_EQ(line.link->ModbusReadWords(kPort, kAnalog, "D4095", 1, w), MB_OK);
    line.link->RemoveObserver(&kept);
    ASSERT_EQ(line.link->ModbusReadWords(kPort, kAnalog, "D4094", 1, w), MB_OK);

    ASSERT_EQ(removed.Seen().size(), 1u);
    const auto seen = kept.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].element, "D4095");
    // The traffic log still has all three, whoever watches.
    const std::string log = line.LogText();
    std::size_t sends = 0;
    // Counts each occurrence once, resuming the search one byte past the last hit.
    for (auto p = log.find("Send ["); p != std::string::npos; p = log.find("Send [", p + 1))
        ++sends;
    EXPECT_EQ(sends, 3u);
}

} // namespace
