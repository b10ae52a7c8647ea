// kelbridge-cli and kelbridge-sim as an engineer runs them: real processes, a real
// pseudo-terminal, a real settings file.

#include "data/StationTypes.h"
#include "platform/IniUserStore.h"
#include "platform/PortMap.h"

#include "LinkTestSupport.h"
#include "ProgramRun.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kel;
using kel::test::ProgramResult;
using kel::test::RunningProgram;
using kel::test::RunProgram;
using kel::test::TempDir;

namespace {

class CliTest : public ::testing::Test {
protected:
    CliTest() {
        sim.AddStation(1, kModelAi12);
        sim.AddStation(2, kModelDio32);
        EXPECT_TRUE(sim.Start());
    }
    ProgramResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), KEL_CLI_PATH);
        return RunProgram(args, {"XDG_STATE_HOME=" + (dir / "state").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string()});
    }
    std::vector<std::string> Line() { return {"--device", sim.DevicePath()}; }
    std::vector<std::string> With(std::vector<std::string> more) {
        auto a = Line();
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    TempDir dir;
    ModuleSimulator sim;
};

TEST_F(CliTest, ReadsPrintDecimalValuesOnOneLine) {
    auto r = Cli(With({"--station", "1", "read-words", "D4094", "2"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "200 259\n");

    r = Cli(With({"--station", "1", "write-words", "D1016", "64", "-1", "65535"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sim.Word(1, 1017), 0xFFFF);
    EXPECT_EQ(sim.Word(1, 1018), 0xFFFF);

    r = Cli(With({"--station", "2", "write-bits", "Y0", "1", "0", "1"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = Cli(With({"--station", "2", "read-bits", "Y0", "4"}));
    EXPECT_EQ(r.out, "1 0 1 0\n");
    // The traffic log went where XDG_STATE_HOME points.
    EXPECT_TRUE(std::filesystem::exists(dir / "state" / "Halvex" / "Kelbridge" / "modbusdll.log"));
}

TEST_F(CliTest, TraceGivesOneLinePerTransactionWithItsBytes) {
    auto r = Cli(With({"--trace", "--station", "1", "read-words", "D4094", "2"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "200 259\n") << "the trace keeps off stdout";
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "exactly one line: " << r.err;
    // Local time stamp with ms first, then what was asked, the result and both frames.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(r.err[0])) && r.err[4] == '-' &&
                r.err[10] == 'T' && r.err[19] == '.')
        << r.err;
    EXPECT_NE(r.err.find(" station 1 fn 3 D4094 (4094) q 2 attempt 1/3 0 MB_OK "),
              std::string::npos)
        << r.err;
    // Request 01 03 0F FE 00 02 with its CRC; reply 01 03 04 00 C8 01 03 with its CRC.
    EXPECT_NE(r.err.find(" ms sent 01 03 0F FE 00 02 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" received 01 03 04 00 C8 01 03 "), std::string::npos) << r.err;

    // Without --trace, stderr stays empty.
    r = Cli(With({"--station", "1", "read-words", "D4094", "2"}));
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, FailuresNameTheLinkResult) {
    auto r = Cli(With({"--station", "1", "--attempts", "1", "read-words", "D0", "1"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("2 device exception"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("illegal data address"), std::string::npos) << r.err;

    r = Cli(With({"--station", "1", "--data-bits", "4", "read-words", "D4094", "1"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("98 MB_ERR_BAD_ARG"), std::string::npos) << r.err;

    // --device leaves the stored port map alone; a number without a device fails cleanly.
    r = Cli({"--port", "4", "--station", "1", "read-words", "D4094", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("COM4"), std::string::npos) << r.err;
}

TEST_F(CliTest, RepeatsWithStatistics) {
    SimFaults faults;
    faults.extraDelayMs = 80; // counted from the request, so it outlasts the 50 ms pause
    sim.SetFaults(1, faults);
    const auto r = Cli(With({"--station", "1", "--count", "3", "--interval", "0", "--stats",
                             "read-words", "D1297", "1"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out.substr(0, 6), "2\n2\n2\n");
    const std::string stats = r.out.substr(6);
    EXPECT_EQ(stats.rfind("transactions 3, failures 0, median ", 0), 0u) << stats;
    double median = 0, p95 = 0;
    ASSERT_EQ(std::sscanf(stats.c_str(),
                          "transactions 3, failures 0, median %lf ms, 95th "
                          "percentile %lf ms",
                          &median, &p95),
              2)
        << stats;
    EXPECT_GE(median, 79.0);
    EXPECT_GE(p95, median);
}

// kelbridge-sim prints its device, enters it in the port map while it runs, and takes it out
// again when stopped; kelbridge-cli finds it there by number.
// A two-wire adapter that reads back every request, on an unbiased line: the echo and the stray
// byte show in the trace and are dropped. The port map's options for the port hold, and
// --echo/--rs485 override them for one run; `ports` lists them.
TEST_F(CliTest, EchoAndRs485OptionsFromThePortMapAndTheCommandLine) {
    SimLineFlaws flaws;
    flaws.echo = true;
    flaws.junk = {0xFF};
    sim.SetLineFlaws(flaws);
    auto r = Cli(With({"--trace", "--station", "1", "read-words", "D4094", "2"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "200 259\n");
    EXPECT_NE(r.err.find(" echo 01 03 0F FE 00 02 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" noise FF received 01 03 04 00 C8 "), std::string::npos) << r.err;
    r = Cli(With({"--echo", "on", "--station", "1", "read-words", "D4094", "2"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Off: the echo of a write is taken for its reply, and fails; said as the echo it is, with
    // the setting that cures it.
    r = Cli(With(
        {"--echo", "off", "--attempts", "1", "--station", "1", "write-words", "D1016", "1", "2"}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the reply looks like the request's echo"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("use --echo auto"), std::string::npos) << r.err;

    // The port map's entry requires the echo; the line has none any more: no echo came, which
    // is not an echo that differed.
    sim.SetLineFlaws(SimLineFlaws());
    IniUserStore store(dir / "config" / "Halvex" / "Kelbridge.conf");
    PortMap map(store);
    ASSERT_EQ(map.Assign(3, sim.DevicePath()), kStoreOk);
    PortOptions options;
    options.echo = EchoMode::kOn;
    ASSERT_EQ(map.SetOptions(3, options), kStoreOk);
    r = Cli({"--port", "3", "--attempts", "1", "--trace", "--station", "1", "read-words", "D4094",
             "1"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("94 MB_ERR_NO_REPLY (no echo of the request came, though the port "
                         "requires one"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" no-echo 01 03 02 "), std::string::npos) << "the reply came alone";
    EXPECT_NE(r.err.find("260 MB_LINE_NO_ECHO: no echo of the request came"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the port's echo is on, but the adapter reads nothing back; use --echo "
                         "auto"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("differed"), std::string::npos) << r.err;
    r = Cli({"--port", "3", "--echo", "auto", "--station", "1", "read-words", "D4094", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = Cli({"ports"});
    EXPECT_NE(r.out.find("COM3 " + sim.DevicePath() + "  echo=on;rs485=off"), std::string::npos)
        << r.out;

    // A pseudo-terminal has no RS-485 mode: the open fails and says so, naming the device.
    r = Cli(With({"--rs485", "rts-on-send,0,1", "--station", "1", "read-words", "D4094", "1"}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("97 MB_ERR_OPEN_FAILED"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("RS-485 mode (rts-on-send)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(sim.DevicePath()), std::string::npos) << r.err;
    for (const char* bad : {"--echo=on", "--echo"}) {
        r = Cli(With({bad, "sometimes", "--station", "1", "read-words", "D4094", "1"}));
        EXPECT_EQ(r.exitCode, 2) << bad;
    }
    r = Cli(With({"--rs485", "rts-always", "--station", "1", "read-words", "D4094", "1"}));
    EXPECT_EQ(r.exitCode, 2);
}

TEST(SimProgram, RegistersItsDeviceForTheCommandLine) {
    TempDir dir;
    const std::string configHome = "XDG_CONFIG_HOME=" + (dir / "config").string();
    int outPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::close(outPipe[0]);
        std::string env = configHome;
        ::putenv(env.data());
        ::execl(KEL_SIM_PATH, KEL_SIM_PATH, "--station", "3:KX-DIO32", "--mode", "ascii",
                "--register", "11", "--status", "3:5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(outPipe[1]);
    std::string path;
    pollfd p{outPipe[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (path.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(outPipe[0], buf, sizeof(buf));
            if (n <= 0)
                break;
            path.append(buf, static_cast<std::size_t>(n));
        }
    }
    ASSERT_NE(path.find('\n'), std::string::npos) << "no device path printed";
    path.erase(path.find('\n'));
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    IniUserStore store(dir / "config" / "Halvex" / "Kelbridge.conf");
    std::string mapped;
    EXPECT_TRUE(PortMap(store).Resolve(11, mapped));
    EXPECT_EQ(mapped, path);

    const auto r = RunProgram({KEL_CLI_PATH, "--port", "11", "--mode", "ascii", "--station", "3",
                               "read-words", "D1296", "1"},
                              {configHome, "XDG_STATE_HOME=" + (dir / "state").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "5\n");

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(outPipe[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(PortMap(store).Resolve(11, mapped)) << "entry removed at exit";
}

// kelbridge-sim listening as a device server and as a Modbus TCP gateway: kelbridge-cli run after
// run connects to it (one client after another), by --device and by the port map's COM number,
// and `ports` lists the endpoint.
TEST(SimProgram, ServesNetworkClientsOneAfterAnother) {
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (dir / "config").string(),
                                          "XDG_STATE_HOME=" + (dir / "state").string()};
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), KEL_CLI_PATH);
        return RunProgram(args, env);
    };
    for (const std::string listen : {"--listen-tcp", "--listen-modbus-tcp"}) {
        const bool gateway = listen == "--listen-modbus-tcp";
        RunningProgram sim({KEL_SIM_PATH, "--station", "3:KX-DIO32", "--status", "3:5", "--mode",
                            "ascii", listen, "0", "--register", "12"},
                           env);
        ASSERT_TRUE(sim.Started());
        const std::string endpoint = sim.ReadLine();
        const std::string scheme = gateway ? "modbus-tcp://127.0.0.1:" : "tcp://127.0.0.1:";
        ASSERT_EQ(endpoint.rfind(scheme, 0), 0u) << endpoint;

        const std::vector<std::string> line = {"--device", endpoint,    "--mode",
                                               "ascii",    "--station", "3"};
        auto on = [&](std::vector<std::string> more) {
            std::vector<std::string> a = line;
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        ProgramResult r = cli(on({"write-bits", "Y0", "1", "0", "1"}));
        EXPECT_EQ(r.exitCode, 0) << listen << ": " << r.err;
        r = cli(on({"read-bits", "Y0", "3"}));
        EXPECT_EQ(r.exitCode, 0) << listen << ": " << r.err;
        EXPECT_EQ(r.out, "1 0 1\n");
        r = cli(on({"write-words", "D1300", "0"}));
        EXPECT_EQ(r.exitCode, 0) << listen << ": " << r.err;
        r = cli(on({"--count", "3", "--interval", "0", "read-words", "D4094", "2"}));
        EXPECT_EQ(r.exitCode, 0) << listen << ": " << r.err;
        EXPECT_EQ(r.out, "100 259\n100 259\n100 259\n");

        // By number, through the entry the simulator made.
        r = cli({"--port", "12", "--mode", "ascii", "--station", "3", "read-words", "D1296", "1"});
        EXPECT_EQ(r.exitCode, 0) << listen << ": " << r.err;
        EXPECT_EQ(r.out, "5\n");
        r = cli({"ports"});
        EXPECT_NE(r.out.find("COM12 " + endpoint + " (network)\n"), std::string::npos) << r.out;

        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait().exitCode, 0);
        // Gone: the next run is refused, with the reason.
        r = cli(on({"read-bits", "Y0", "3"}));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("97 MB_ERR_OPEN_FAILED"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("connection refused by 127.0.0.1:" +
                             endpoint.substr(endpoint.rfind(':') + 1)),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
