// The pause after a send runs from the end of the write, and the bookkeeping of the transaction
// (the "Send" entry, collecting the reply, its "Received" entry) is done inside it. A clock of
// the test's own stands in for the pause: it reads as later once the "Send" entry is in the file
// (as if writing it had taken 20 ms) and as earlier while the frame has not yet reached the line,
// so only an end of write + 50 ms, taken before the log is written, gives the expected value;
// the sleep it is asked for shows what was done before the pause ended. No timing is measured.

#include "link/TrafficLog.h"
#include "link/Transport.h"
#include "platform/SerialDevice.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kel;
using kel::test::ReadFileBytes;
using kel::test::TempDir;

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal whose slave side a SerialDevice opens; the test keeps the master side to see
// what was written.
struct PtyPair {
    PtyPair() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            char name[128];
            if (::ptsname_r(master, name, sizeof(name)) == 0)
                slave = name;
        }
    }
    ~PtyPair() {
        if (master >= 0)
            ::close(master);
    }
    // Whether count bytes written to the slave side have reached the master side. They pass
    // through the kernel's buffer work a moment after the write returns, so this waits for them
    // (a while when they never come).
    bool Arrived(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        for (;;) {
            int n = 0;
            if (::ioctl(master, FIONREAD, &n) == 0 && n >= static_cast<int>(count))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
    int master = -1;
    std::string slave;
};

TEST(SendPacing, PauseCountsFromTheEndOfTheWriteAndTheBookkeepingIsDoneInsideIt) {
    TempDir dir;
    PtyPair pty;
    ASSERT_FALSE(pty.slave.empty());
    SerialDevice device;
    SerialError error;
    ASSERT_TRUE(device.Open(pty.slave, SerialLine(), error)) << error.text;
    TrafficLog log(dir / "modbusdll.log");
    const Bytes frame = FrameRtu({1, 3, 0x0F, 0xFE, 0, 2});
    const Bytes reply = FrameRtu({1, 3, 4, 0, 200, 1, 3});

    auto logged = [&](const char* title) {
        std::string utf16;
        for (const char* c = title; *c; ++c)
            utf16 += std::string(1, *c) + '\0';
        return ReadFileBytes(log.FilePath()).find(utf16) != std::string::npos;
    };
    // Near the steady clock, which the reads' own time-outs go by.
    const PauseClock::TimePoint t0 = std::chrono::steady_clock::now();
    std::vector<PauseClock::TimePoint> sleeps;
    bool receivedLoggedBeforeSleep = false;
    PauseClock clock;
    clock.now = [&] {
        auto t = t0;
        if (!pty.Arrived(frame.size()))
            t -= 5ms; // the write has not ended yet
        if (logged("Send"))
            t += 20ms; // the log entry took this long
        return t;
    };
    clock.sleepUntil = [&](PauseClock::TimePoint t) {
        sleeps.push_back(t);
        receivedLoggedBeforeSleep = logged("Received");
    };

    PauseClock::TimePoint pauseEnd;
    ASSERT_EQ(SendFrame(device, log, frame, pauseEnd, clock), 0);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(pauseEnd - t0).count(), 50)
        << "the pause ends 50 ms after the write, whatever the log took";
    EXPECT_TRUE(logged("Send"));
    EXPECT_TRUE(sleeps.empty()) << "the pause is kept while the reply is collected";

    // The station answers at once, within the pause.
    ASSERT_EQ(::write(pty.master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    ReplyWait wait;
    wait.pauseEnd = pauseEnd;
    ReplyScanner::Expect expect;
    expect.station = 1;
    expect.function = 3;
    expect.replyBytes = reply.size();
    expect.request = frame.data();
    expect.requestBytes = frame.size();
    expect.echo = EchoMode::kAuto;
    ReplyScanner scanner(expect);
    std::vector<std::uint8_t> buffer(ReplyScanner::Capacity(expect));
    std::size_t received = 0;
    ASSERT_EQ(ReceiveReply(device, log, scanner, wait, buffer.data(), received, clock),
              ReplyScanner::Verdict::kReply);
    EXPECT_EQ(received, reply.size());
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], pauseEnd) << "the call returns no earlier than the end of the pause";
    EXPECT_TRUE(receivedLoggedBeforeSleep) << "the reply's entry is written inside the pause";
    // The log keeps its entries, byte for byte.
    EXPECT_EQ(ReadFileBytes(log.FilePath()),
              TrafficLog::FormatEntry("Send", frame.data(), frame.size()) +
                  TrafficLog::FormatEntry("Received", reply.data(), reply.size()));
}

} // namespace
