// The simulator serving a serial device it is given instead of a pseudo-terminal of its own. The
// device here is the slave side of a pseudo-terminal pair the test makes; the test holds the
// master side and plays the program at the other end of the null-modem cable, byte by byte.

#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "link/ModbusFrame.h"
#include "platform/IniUserStore.h"
#include "platform/PortMap.h"

#include "LinkTestSupport.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kel;
using kel::test::RunProgram;

namespace {

using Clock = std::chrono::steady_clock;

// The program's end of the line: the master side of a fresh pseudo-terminal pair.
class LineEnd {
public:
    LineEnd() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof(name)) != 0)
            throw std::runtime_error("no pseudo-terminal");
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_device = name;
    }
    ~LineEnd() { ::close(m_master); }

    // The device the simulator is given.
    const std::string& Device() const { return m_device; }

    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // What arrives until `count` bytes have come or `ms` have passed.
    Bytes Receive(std::size_t count, int ms = 2000) {
        Bytes got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < count && Clock::now() < deadline) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            std::uint8_t buf[256];
            const ssize_t n = ::read(m_master, buf, std::min(sizeof(buf), count - got.size()));
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int m_master = -1;
    std::string m_device;
};

SerialLine Line(int dataBits = 8) {
    SerialLine line;
    line.dataBits = dataBits;
    return line;
}

TEST(SimAttached, AnswersRtuRequestsOnTheDevice) {
    LineEnd end;
    ModuleSimulator sim(kLinkModeRtu);
    sim.AddStation(1, kModelAi12);
    std::string error;
    ASSERT_TRUE(sim.Attach(end.Device(), Line(), &error)) << error;
    EXPECT_EQ(sim.DevicePath(), end.Device());

    // Model code and firmware version.
    const Bytes identity = FrameRtu({1, 3, 4, 0, 200, 1, 3});
    end.Send(FrameRtu(BuildReadRequest(1, 3, 4094, 2)));
    EXPECT_EQ(end.Receive(identity.size()), identity);

    // A request in two pieces with a pause between them is still one request.
    const Bytes write =
        FrameRtu(BuildWriteWordsRequest(1, 1000, 1, std::vector<std::uint16_t>{3}.data()));
    end.Send(Bytes(write.begin(), write.begin() + 5));
    end.Receive(1, 60);
    end.Send(Bytes(write.begin() + 5, write.end()));
    EXPECT_EQ(end.Receive(8), FrameRtu({1, 16, 0x03, 0xE8, 0, 1}));
    EXPECT_EQ(sim.Word(1, 1000), 3);

    // A stray byte before a request is skipped; a station that does not exist stays silent.
    Bytes noisy = {0x42};
    const Bytes request = FrameRtu(BuildReadRequest(1, 3, 4094, 2));
    noisy.insert(noisy.end(), request.begin(), request.end());
    end.Send(noisy);
    EXPECT_EQ(end.Receive(identity.size()), identity);
    end.Send(FrameRtu(BuildReadRequest(9, 3, 4094, 2)));
    EXPECT_EQ(end.Receive(1, 300), Bytes());

    // The simulator holds the device as the program holds a port: nobody else gets it.
    SerialDevice other;
    SerialError openError;
    EXPECT_FALSE(other.Open(end.Device(), Line(), openError));
    EXPECT_EQ(openError.kind, SerialError::kBusy);
    sim.Stop();
    EXPECT_EQ(sim.DevicePath(), "");
    EXPECT_TRUE(other.Open(end.Device(), Line(), openError)) << openError.text;
}

TEST(SimAttached, AnswersAsciiRequestsInPieces) {
    LineEnd end;
    ModuleSimulator sim(kLinkModeAscii);
    sim.AddStation(2, kModelDio32);
    sim.SetStatus(2, 5);
    SimFaults faults;
    faults.splitPieces = 3;
    faults.splitGapMs = 30;
    sim.SetFaults(2, faults);
    std::string error;
    ASSERT_TRUE(sim.Attach(end.Device(), Line(7), &error)) << error;

    const Bytes reply = FrameAscii({2, 3, 2, 0, 5});
    const auto sent = Clock::now();
    end.Send(FrameAscii(BuildReadRequest(2, 3, 1296, 1)));
    EXPECT_EQ(end.Receive(reply.size()), reply);
    // Two pauses between the three pieces.
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(60));
}

TEST(SimAttached, ADeviceThatCannotBeOpenedIsReported) {
    kel::test::TempDir dir;
    ModuleSimulator sim;
    sim.AddStation(1, kModelAi12);
    std::string error;
    EXPECT_FALSE(sim.Attach((dir / "nothing").string(), Line(), &error));
    EXPECT_NE(error.find("no such device"), std::string::npos) << error;
    EXPECT_EQ(sim.DevicePath(), "");
}

// kelbridge-sim --device COMn: serves the device the port map gives the number until it is told
// to stop, and ends cleanly.
TEST(SimProgramAttached, ServesThePortUntilStopped) {
    kel::test::TempDir dir;
    LineEnd end;
    const std::string configHome = "XDG_CONFIG_HOME=" + (dir / "config").string();
    IniUserStore store(dir / "config" / "Halvex" / "Kelbridge.conf");
    ASSERT_EQ(PortMap(store).Assign(5, end.Device()), kStoreOk);
    int outPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::close(outPipe[0]);
        std::string env = configHome;
        ::putenv(env.data());
        ::execl(KEL_SIM_PATH, KEL_SIM_PATH, "--device", "COM5", "--station", "3:KX-DIO32",
                "--status", "3:5", "--parity", "none", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(outPipe[1]);
    // The device is printed once it is served.
    std::string printed;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    pollfd p{outPipe[0], POLLIN, 0};
    while (printed.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(outPipe[0], buf, sizeof(buf));
            if (n <= 0)
                break;
            printed.append(buf, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(printed, end.Device() + "\n");

    const Bytes reply = FrameRtu({3, 3, 2, 0, 5});
    end.Send(FrameRtu(BuildReadRequest(3, 3, 1296, 1)));
    EXPECT_EQ(end.Receive(reply.size()), reply);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(outPipe[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SimProgramAttached, RefusesWhatCannotWork) {
    kel::test::TempDir dir;
    LineEnd end;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::string missing = (dir / "nothing").string();
    for (const auto& c : std::vector<Case>{
             {{"--device", missing}, 1, "no such device"},
             {{"--device", "COM60"}, 1, "COM60: no serial device is assigned"},
             {{"--device", end.Device(), "--register", "5"}, 2, "--register is for"},
             {{"--device", end.Device(), "--parity", "mark"}, 2, "usage: kelbridge-sim"},
             {{"--device", end.Device(), "--data-bits", "9"}, 2, "usage: kelbridge-sim"},
             {{"--device", end.Device(), "--stop-bits", "3"}, 2, "usage: kelbridge-sim"},
             {{"--device", end.Device(), "--baud", "x"}, 2, "usage: kelbridge-sim"}}) {
        std::vector<std::string> args = {KEL_SIM_PATH, "--station", "1:KX-AI12"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunProgram(args, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
