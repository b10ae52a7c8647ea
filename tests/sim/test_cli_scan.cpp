// kelbridge-cli scan as an engineer runs it: a real process against simulated modules on a
// pseudo-terminal, its records on stdout, its exit codes, and Ctrl+C in the middle of a scan.

#include "CliScan.h"

#include "data/StationTypes.h"
#include "engine/LinkCalls.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"

#include "LinkTestSupport.h"
#include "ProgramRun.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace kel;
using kel::test::ProgramResult;
using kel::test::ReadFileBytes;
using kel::test::RunningProgram;
using kel::test::RunProgram;
using kel::test::TempDir;

namespace {

// Fixture for the tests that run the real program. Each test gets its own temporary directory and
// simulator. Env points the program's state and config files into that directory, so runs never
// share files and SendsLogged can find the log.
class CliScanTest : public ::testing::Test {
protected:
    // Mode and required line are set before Start, so the simulator begins with them. A failed
    // ASSERT here returns only from this helper, so the calling test goes on running after the
    // fatal failure is recorded.
    void StartLine(int mode, const SimLineSettings& line) {
        sim.SetMode(mode);
        sim.SetRequiredLine(line);
        ASSERT_TRUE(sim.Start());
    }
    // Both variables sit under the fixture's directory. SendsLogged reads its log below the state
    // one, so the two paths must stay in step.
    std::vector<std::string> Env() const {
        return {"XDG_STATE_HOME=" + (dir / "state").string(),
                "XDG_CONFIG_HOME=" + (dir / "config").string()};
    }
    // Argument vector: program path, the scan subcommand and the simulator's device, then the
    // caller's arguments in the order given. Every process test goes through it, so --device is
    // always present.
    std::vector<std::string> Scan(std::vector<std::string> more) {
        std::vector<std::string> args = {KEL_CLI_PATH, "scan", "--device", sim.DevicePath()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Counts how often the pattern occurs in the log. The Ctrl+C test uses this count as its
    // measure of how far a running scan has got.
    int SendsLogged() const {
        const std::string log =
            ReadFileBytes(dir / "state" / "Halvex" / "Kelbridge" / "modbusdll.log");
        // The explicit length of 8 matters. Built from the literal alone, the string would stop at
        // the first zero byte, and the search would look for a single character.
        const std::string send("S\0e\0n\0d\0", 8);
        int n = 0;
        // Each search resumes one byte past the last hit, so every starting position is counted
        // once and the loop ends at npos.
        for (auto p = log.find(send); p != std::string::npos; p = log.find(send, p + 1))
            ++n;
        return n;
    }

    TempDir dir;
    ModuleSimulator sim;
};

// The line runs at 9600 even ASCII, and the baud list 19200,9600 makes two passes. Only the second
// pass matches, which is why stderr reports scan 2 of 2. Both stations 7 and 19 lie inside 6-20.
TEST_F(CliScanTest, PrintsTheModulesAndTheSettingsTheyAnsweredAt) {
    sim.AddStation(7, kModelAi12);
    sim.AddStation(19, kModelDio32);
    SimLineSettings at;
    at.baud = 9600;
    at.parity = kParityEven;
    StartLine(kLinkModeAscii, at);

    ProgramResult r = RunProgram(Scan({"--stations", "6-20", "--baud", "19200,9600", "--parity",
                                       "even", "--mode", "ascii", "--format", "json"}),
                                 Env());
    EXPECT_EQ(r.exitCode, kScanExitDone) << r.err;
    EXPECT_EQ(r.out, "{\"station\":7,\"model\":\"KX-AI12\",\"code\":200,\"firmware\":\"1.03\","
                     "\"baud\":9600,\"parity\":\"even\",\"mode\":\"ascii\",\"data_bits\":7,"
                     "\"stop_bits\":1}\n"
                     "{\"station\":19,\"model\":\"KX-DIO32\",\"code\":100,\"firmware\":\"1.03\","
                     "\"baud\":9600,\"parity\":\"even\",\"mode\":\"ascii\",\"data_bits\":7,"
                     "\"stop_bits\":1}\n");
    EXPECT_NE(r.err.find("scan 2 of 2: 9600 bit/s, even parity, ASCII"), std::string::npos)
        << r.err;
    // Frame count: 15 station numbers (6 to 20) times 2 passes gives 30 frames.
    EXPECT_NE(r.err.find("2 found at 9600 bit/s, even parity, ASCII; 30 frames"), std::string::npos)
        << r.err;

    // Nothing at these settings is an answer too: exit 0, the CSV header alone.
    r = RunProgram(Scan({"--stations", "1-3", "--baud", "115200", "--parity", "none", "--mode",
                         "rtu", "--format", "csv"}),
                   Env());
    EXPECT_EQ(r.exitCode, kScanExitDone) << r.err;
    EXPECT_EQ(r.out, "station,model,code,firmware,baud,parity,mode,data_bits,stop_bits,"
                     "exception\r\n");
    // Three station numbers in a single pass give 3 frames.
    EXPECT_NE(r.err.find("no module answered; 3 frames"), std::string::npos) << r.err;

    // With --output the records go into the file, a CSV one after the UTF-8 byte-order mark.
    const std::string file = (dir / "found.csv").string();
    r = RunProgram(Scan({"--stations", "7", "--baud", "9600", "--parity", "even", "--mode", "ascii",
                         "--format", "csv", "--output", file}),
                   Env());
    EXPECT_EQ(r.exitCode, kScanExitDone) << r.err;
    EXPECT_EQ(r.out, "");
    // The file holds the byte-order mark and then CRLF lines. The trailing empty field is the
    // exception column, which is left blank for a normal answer.
    EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBF"
                                   "station,model,code,firmware,baud,parity,mode,data_bits,"
                                   "stop_bits,exception\r\n"
                                   "7,KX-AI12,200,1.03,9600,even,ascii,7,1,\r\n");
}

// Over the network the far side's serial port has its own bit rate and parity: through a device
// server only the framing is tried, through a gateway one pass is made, and a gateway's "no
// answer from the station" finds nothing.
TEST_F(CliScanTest, ANetworkPortIsScannedOnlyForWhatTheFarSideDoesNotSet) {
    // The simulator is set to ASCII only. With a device server only the framing varies, so 3
    // stations times 2 passes give 6 frames, and ASCII is the second pass.
    sim.AddStation(2, kModelAi12);
    sim.AddStation(3, kModelDio32);
    sim.SetMode(kLinkModeAscii);
    ASSERT_TRUE(sim.Listen(SimNetKind::kTunnel, 0));
    ProgramResult r = RunProgram(Scan({"--stations", "1-3", "--format", "csv"}), Env());
    EXPECT_EQ(r.exitCode, kScanExitDone) << r.err;
    EXPECT_NE(r.out.find("\r\n2,KX-AI12,200,1.03,19200,odd,ascii,7,1,\r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\r\n3,KX-DIO32,100,1.03,19200,odd,ascii,7,1,\r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("scan 2 of 2: 19200 bit/s, odd parity, ASCII"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("2 found at 19200 bit/s, odd parity, ASCII; 6 frames"), std::string::npos)
        << r.err;

    // A gateway answers for its stations; for a missing one it says so (exception 11).
    sim.SetFaults(1, SimFaults{false, false, 11});
    sim.AddStation(1, kModelAi12);
    ASSERT_TRUE(sim.Listen(SimNetKind::kModbusTcp, 0));
    r = RunProgram(Scan({"--stations", "1-3", "--format", "csv"}), Env());
    EXPECT_EQ(r.exitCode, kScanExitDone) << r.err;
    EXPECT_EQ(r.out.find("\r\n1,"), std::string::npos) << "exception 11 is nobody: " << r.out;
    EXPECT_NE(r.out.find("\r\n2,KX-AI12,200,1.03,"), std::string::npos) << r.out;
    // Through the gateway a single pass is made, so the count reads 1 of 1.
    EXPECT_NE(r.err.find("scan 1 of 1:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 found at"), std::string::npos) << r.err;
}

// The test waits until three sends are logged, sends SIGINT, and then checks that the records
// found so far were still printed and that the exit code is the interrupted one.
TEST_F(CliScanTest, CtrlCStopsPrintsWhatWasFoundAndEnds130) {
    sim.AddStation(1, kModelAi12);
    sim.AddStation(2, kModelAio24);
    StartLine(ModuleSimulator::kModeAny, SimLineSettings());
    RunningProgram cli(Scan({"--format", "json"}), Env());
    ASSERT_TRUE(cli.Started());
    // Stations 1 to 3 probed: both modules found, 28 numbers to go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SendsLogged() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Rechecked after the loop, so a timeout fails here rather than sending the signal too early.
    ASSERT_GE(SendsLogged(), 3);
    cli.Signal(SIGINT);
    const ProgramResult r = cli.Wait();
    EXPECT_EQ(r.exitCode, kScanExitInterrupted) << r.err;
    // rfind at position 0 is a starts-with test: station 1's record must be the very first bytes
    // on stdout.
    EXPECT_EQ(r.out.rfind("{\"station\":1,\"model\":\"KX-AI12\"", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n{\"station\":2,\"model\":\"KX-AIO24\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("interrupted; 2 found"), std::string::npos) << r.err;
    // The comment above counts 28 numbers left after 3, so 31 sends would mean the whole range was
    // probed. Fewer than 31 shows the scan stopped early.
    EXPECT_LT(SendsLogged(), 31) << "stopped before the end of the station numbers";
}

// With a project on other settings than a new one's, its line is tried first and its port is
// the one scanned unless the command line names another.
TEST_F(CliScanTest, AProjectsLineIsTriedFirst) {
    sim.AddStation(5, kModelAi24);
    SimLineSettings at;
    at.baud = 4800;
    at.parity = kParityNone;
    StartLine(kLinkModeRtu, at);
    const std::string file = (dir / "line.kelproj").string();
    {
        NullLinkCalls noLink;
        CProjMana project(nullptr, noLink);
        project.Init(file, "", "");
        ASSERT_TRUE(project.CreateProjectFiles());
        project.Serial().Port = 9;
        project.Serial().BaudRate = 4800;
        project.Serial().Parity = kParityNone;
        ASSERT_TRUE(project.Save());
    }
    ProgramResult r = RunProgram(Scan({file, "--stations", "1-6", "--format", "csv"}), Env());
    EXPECT_EQ(r.exitCode, kScanExitDone) << r.err;
    EXPECT_NE(r.out.find("\r\n5,KX-AI24,201,1.03,4800,none,rtu,8,1,\r\n"), std::string::npos)
        << r.out;
    // The project's line is the first of the 48 passes and already finds station 5. Stations 1 to
    // 6 in that one pass give 6 frames.
    EXPECT_NE(r.err.find("scan 1 of 48: 4800 bit/s, none parity, RTU"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 found at 4800 bit/s, none parity, RTU; 6 frames"), std::string::npos)
        << r.err;

    // Checked in-process: the project's port 9 is taken, unless --port names another, as 2 does
    // below.
    ScanCommand c;
    std::string error;
    const PieLang::PieLocalizer loc; // words only for a project that cannot be read
    ASSERT_TRUE(ParseScanCommand({file}, c, error)) << error;
    ASSERT_TRUE(TakeProjectLine(c, loc, error)) << error;
    EXPECT_EQ(c.scan.port, 9);
    ScanCommand other;
    ASSERT_TRUE(ParseScanCommand({file, "--port", "2"}, other, error)) << error;
    ASSERT_TRUE(TakeProjectLine(other, loc, error)) << error;
    EXPECT_EQ(other.scan.port, 2);

    // A missing project file counts as a bad argument rather than a failed port.
    r = RunProgram(Scan({(dir / "none.kelproj").string()}), Env());
    EXPECT_EQ(r.exitCode, kScanExitBadArguments);
    EXPECT_NE(r.err.find("no such project file"), std::string::npos) << r.err;
}

// Every list must fail and leave an error message. args[0] is streamed so a failure names its
// case. The cases include station 0, a reversed range, station 32, a trailing comma, unknown
// values and options, --port together with --device, two project files, and --baud with no value.
TEST(CliScanArguments, BadArgumentsAreRefused) {
    const std::vector<std::vector<std::string>> bad = {
        {"--stations", "0-3"},
        {"--stations", "5-2"},
        {"--stations", "1-32"},
        {"--baud", "14400"},
        {"--baud", "9600,"},
        {"--parity", "odd,mark"},
        {"--mode", "both"},
        {"--format", "xml"},
        {"--port", "0"},
        {"--margin-ms", "-1"},
        {"--port", "3", "--device", "/dev/null"},
        {"--speed", "9600"},
        {"a.kelproj", "b.kelproj"},
        {"--baud"},
    };
    for (const auto& args : bad) {
        ScanCommand c;
        std::string error;
        EXPECT_FALSE(ParseScanCommand(args, c, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    ScanCommand c;
    std::string error;
    ASSERT_TRUE(
        ParseScanCommand({"--port", "4", "--stations", "9", "--baud", "9600,1200", "--parity",
                          "even", "--mode", "rtu", "--margin-ms", "50", "--format", "csv"},
                         c, error))
        << error;
    EXPECT_EQ(c.scan.port, 4);
    // A single station number sets both ends of the range.
    EXPECT_EQ(c.scan.firstStation, 9);
    EXPECT_EQ(c.scan.lastStation, 9);
    // Bit rates keep the order given on the command line.
    EXPECT_EQ(c.scan.bauds, (std::vector<int>{9600, 1200}));
    EXPECT_EQ(c.scan.parities, (std::vector<int>{kParityEven}));
    EXPECT_EQ(c.scan.modes, (std::vector<int>{kLinkModeRtu}));
    EXPECT_EQ(c.scan.replyMarginMs, 50);
    EXPECT_EQ(c.format, OutputFormat::kCsv);

    // The program: 2 and the reason for bad arguments, 1 for a port that will not open.
    ProgramResult r = RunProgram({KEL_CLI_PATH, "scan", "--baud", "14400"});
    EXPECT_EQ(r.exitCode, kScanExitBadArguments);
    EXPECT_NE(r.err.find("bad value for --baud: 14400"), std::string::npos) << r.err;
    TempDir dir;
    r = RunProgram({KEL_CLI_PATH, "scan", "--device", (dir / "no-such-device").string()});
    EXPECT_EQ(r.exitCode, kScanExitNoPort);
    // An unopenable device gives the no-port exit code, and stderr must carry the numbered error
    // name.
    EXPECT_NE(r.err.find("97 MB_ERR_OPEN_FAILED"), std::string::npos) << r.err;
}

} // namespace
