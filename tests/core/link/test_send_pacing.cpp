// The pause after a send runs from the end of the write, and the "Send" log entry is written
// inside it. A clock of the test's own stands in for time: it reads as later once the log entry
// is in the file (as if writing it had taken 20 ms) and as earlier while the frame has not yet
// reached the line, so only a deadline of write end + 50 ms, taken before the log is written,
// gives the expected value. No timing is measured.

#include "link/TrafficLog.h"
#include "link/Transport.h"
#include "platform/SerialDevice.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
    int PendingBytes() const {
        int n = 0;
        return ::ioctl(master, FIONREAD, &n) == 0 ? n : -1;
    }
    int master = -1;
    std::string slave;
};

TEST(SendPacing, PauseCountsFromTheEndOfTheWriteAndTheLogIsWrittenInsideIt) {
    TempDir dir;
    PtyPair pty;
    ASSERT_FALSE(pty.slave.empty());
    SerialDevice device;
    SerialError error;
    ASSERT_TRUE(device.Open(pty.slave, SerialLine(), error)) << error.text;
    TrafficLog log(dir / "modbusdll.log");
    const Bytes frame = FrameRtu({1, 3, 0x0F, 0xFE, 0, 2});

    const PauseClock::TimePoint t0{std::chrono::seconds(1000)};
    auto logged = [&] {
        return ReadFileBytes(log.FilePath()).find(std::string("S\0e\0n\0d\0", 8)) !=
               std::string::npos;
    };
    std::vector<PauseClock::TimePoint> sleeps;
    bool loggedBeforeSleep = false;
    bool writtenBeforeSleep = false;
    PauseClock clock;
    clock.now = [&] {
        auto t = t0;
        if (pty.PendingBytes() < static_cast<int>(frame.size()))
            t -= 5ms; // the write has not ended yet
        if (logged())
            t += 20ms; // the log entry took this long
        return t;
    };
    clock.sleepUntil = [&](PauseClock::TimePoint t) {
        sleeps.push_back(t);
        loggedBeforeSleep = logged();
        writtenBeforeSleep = pty.PendingBytes() == static_cast<int>(frame.size());
    };

    ASSERT_EQ(SendFrame(device, log, frame, clock), 0);
    ASSERT_EQ(sleeps.size(), 1u) << "one pause per send";
    // In ms after the end of the write.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(sleeps[0] - t0).count(), 50)
        << "the pause ends 50 ms after the write, whatever the log took";
    EXPECT_TRUE(writtenBeforeSleep);
    EXPECT_TRUE(loggedBeforeSleep) << "the log entry is written inside the pause, not after it";
    // The log keeps its entry, byte for byte.
    EXPECT_EQ(ReadFileBytes(log.FilePath()),
              TrafficLog::FormatEntry("Send", frame.data(), frame.size()));
}

} // namespace
