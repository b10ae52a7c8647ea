// kelbridge-cli's command line: the options in-process, and the program's answers to help, bad
// arguments and a device it cannot open as a real process. Needs no simulated line, so it runs
// on every platform.

#include "CliOptions.h"
#include "CliRun.h"

#include "LinkTestSupport.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kel;
using kel::test::RunProgram;
using kel::test::TempDir;

namespace {

TEST(CliOptions, DefaultsAreANewProjectsAndDataBitsFollowTheFraming) {
    CliOptions o;
    std::string error;
    // Only a station and a command are given, so every other field shows its default.
    ASSERT_TRUE(ParseCliOptions({"--station", "3", "read-words", "D1", "2"}, o, error)) << error;
    EXPECT_EQ(o.port, 1);
    EXPECT_EQ(o.baud, 19200);
    EXPECT_EQ(o.parity, 1);
    EXPECT_EQ(o.stopBits, 0);
    EXPECT_EQ(o.mode, 1);
    EXPECT_EQ(o.EffectiveDataBits(), 8);
    EXPECT_EQ(o.attempts, 3);
    EXPECT_EQ(o.timeoutMs, 500);
    EXPECT_EQ(o.repeat, 1);
    EXPECT_EQ(o.intervalMs, 1000);
    EXPECT_FALSE(o.help);

    CliOptions a;
    ASSERT_TRUE(ParseCliOptions({"--mode", "ascii", "--stop-bits", "2", "--station", "0",
                                 "write-words", "D1", "-32768", "7"},
                                a, error))
        << error;
    // ASCII framing with no --data-bits gives 7 data bits, where the default framing gave 8.
    EXPECT_EQ(a.EffectiveDataBits(), 7);
    EXPECT_EQ(a.stopBits, 2);
    // Values are stored as 16-bit words: -32768 becomes 0x8000 by two's complement, and 7 stays 7.
    EXPECT_EQ(a.values, (std::vector<std::uint16_t>{0x8000, 7}));
}

TEST(CliOptions, PublishingOptionsAndTheirMistakes) {
    CliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions({"--ha-discovery", "monitor", "line.kelproj", "--publish",
                                 "mqtts://ops@broker/plant", "--mqtt-ca", "ca.pem", "--mqtt-qos",
                                 "1", "--mqtt-retain", "no", "--mqtt-on-change", "--mqtt-client-id",
                                 "line3", "--passes", "0"},
                                o, error))
        << error;
    EXPECT_EQ(o.projectFile, "line.kelproj");
    // Here --ha-discovery is followed by the command word, not by a prefix, and it takes the
    // "homeassistant" default.
    EXPECT_EQ(o.haDiscovery, "homeassistant");
    EXPECT_EQ(o.mqttQos, 1);
    EXPECT_FALSE(o.mqttRetain);
    EXPECT_TRUE(o.mqttOnChange);
    EXPECT_EQ(o.passes, 0);
    // The prefix is accepted as the next argument or after '='; a bare flag followed by another
    // option falls back to the default.
    for (const auto& [args, prefix] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"monitor", "p", "--publish", "mqtt://b/p", "--ha-discovery", "ha/plant"},
              "ha/plant"},
             {{"monitor", "p", "--publish", "mqtt://b/p", "--ha-discovery=ha"}, "ha"},
             {{"monitor", "p", "--ha-discovery", "--publish", "mqtt://b/p"}, "homeassistant"}}) {
        CliOptions h;
        ASSERT_TRUE(ParseCliOptions(args, h, error)) << error;
        EXPECT_EQ(h.haDiscovery, prefix);
    }

    // Each refused command line is paired with a fragment that its error message must contain.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"monitor", "p", "--mqtt-qos", "1"}, "go with --publish"},
        {{"monitor", "p", "--ha-discovery"}, "go with --publish"},
        {{"download", "p", "--publish", "mqtt://b/p"}, "goes with monitor"},
        {{"monitor", "p", "--publish", "mqtt://b/p", "--mqtt-ca", "ca.pem"}, "mqtts://"},
        {{"monitor", "p", "--publish", "mqtt://b/p", "--mqtt-qos", "2"}, "--mqtt-qos"},
        {{"monitor", "p", "--publish", "mqtt://b/p", "--mqtt-retain", "maybe"}, "--mqtt-retain"},
        {{"monitor", "p", "--publish", "mqtt://b/p", "--ha-discovery=a/#"}, "--ha-discovery"},
        {{"monitor", "p", "--publish", "tcp://b/p"}, "mqtt://"},
        {{"monitor", "p", "--publish", "mqtt://ops:hunter2@b/p"}, "KELBRIDGE_MQTT_PASSWORD"},
    };
    for (const auto& [args, part] : bad) {
        CliOptions b;
        error.clear();
        EXPECT_FALSE(ParseCliOptions(args, b, error)) << ::testing::PrintToString(args);
        EXPECT_NE(error.find(part), std::string::npos) << error;
        // A password written into the broker URL must never be echoed back in the error.
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

TEST(CliOptions, HelpWinsOverEverythingElse) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--station", "99", "--help"}, {"--bogus", "1", "-h", "fly"}}) {
        CliOptions o;
        std::string error;
        EXPECT_TRUE(ParseCliOptions(args, o, error)) << error;
        EXPECT_TRUE(o.help) << ::testing::PrintToString(args);
    }
}

TEST(CliOptions, NearestRankPercentile) {
    EXPECT_EQ(Percentile({}, 50), 0);
    // Sorted 1 3 5, the 50th percentile takes rank ceil(0.5·3)=2, which is 3; an empty list gives
    // 0.
    EXPECT_EQ(Percentile({5, 1, 3}, 50), 3);
    std::vector<double> v;
    for (int i = 1; i <= 20; ++i)
        v.push_back(i);
    // For 1..20, rank ceil(0.95·20)=19 gives 19, and 100 gives the last value, 20.
    EXPECT_EQ(Percentile(v, 95), 19);
    EXPECT_EQ(Percentile(v, 100), 20);
}

class CliProgram : public ::testing::Test {
protected:
    test::ProgramResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), KEL_CLI_PATH);
        // The real binary runs with its state and config folders inside the temporary directory,
        // so the user's own files stay untouched.
        return RunProgram(args, {"XDG_STATE_HOME=" + (dir / "state").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string()});
    }
    TempDir dir;
};

TEST_F(CliProgram, HelpPrintsTheUsageOnStandardOutput) {
    const auto r = Cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: kelbridge-cli", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("read-words ELEMENT COUNT"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

// A mistake is told in one line with where the usage is; the whole usage would push the reason
// out of sight. Scan's own options the same way, pointing to its own help.
TEST_F(CliProgram, BadArgumentsAreToldInOneLineThatPointsToTheHelp) {
    // Each argument list must be refused with exit 2 and nothing on standard output.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"--station", "1", "read-words", "D0"},
             {"--station", "1", "read-words", "D0", "x"},
             {"--station", "32", "read-words", "D0", "1"},
             {"read-words", "D0", "1"},
             {"--station", "1", "--parity", "mark", "read-words", "D0", "1"},
             {"--station", "1", "--stop-bits", "1.5", "read-words", "D0", "1"},
             {"--station", "1", "--port", "2", "--device", "/dev/null", "read-words", "D0", "1"},
             {"--station", "1", "write-bits", "Y0", "2"},
             {"--station", "1", "write-words", "D0", "65536"},
             {"--station", "1", "--bogus", "1", "read-words", "D0", "1"},
             {"--station", "1", "--output", "x.txt", "read-words", "D0", "1"},
             {"--station", "1", "fly", "D0"},
             {"scan", "--stations", "0-40"},
             {"scan", "--bogus"},
             {"scan", "a.kelproj", "b.kelproj"}}) {
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        // Lists starting with "scan" must point to scan's own help.
        const std::string help = !args.empty() && args[0] == "scan"
                                     ? "see kelbridge-cli scan --help"
                                     : "see kelbridge-cli --help";
        // One line (a Windows console ends it with CR LF): the program's name, the reason, help.
        std::string line = r.err;
        // Trailing CR and LF are stripped first, so an embedded newline is the only thing the
        // one-line check can find.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        EXPECT_EQ(line.find('\n'), std::string::npos) << r.err;
        EXPECT_EQ(line.rfind("kelbridge-cli: ", 0), 0u) << r.err;
        // 15 is the length of "kelbridge-cli: " and 2 is the "; " before the pointer. With the
        // 24-character pointer the line must exceed 41 characters, which leaves at least one
        // character of reason.
        EXPECT_GT(line.size(), 15 + help.size() + 2) << "a reason before the pointer: " << r.err;
        EXPECT_EQ(line.substr(line.size() - help.size()), help) << r.err;
    }
    const auto r = Cli({"--station", "1", "--parity", "mark", "read-words", "D0", "1"});
    // One case is checked word for word.
    EXPECT_EQ(r.err.substr(0, r.err.find_first_of("\r\n")),
              "kelbridge-cli: bad value for --parity: mark; see kelbridge-cli --help");
}

TEST_F(CliProgram, ADeviceThatCannotBeOpenedNamesTheLinkResult) {
    const std::string device = (dir / "nothing").u8string();
    // The path does not exist inside the temporary folder, so opening it fails.
    const auto r = Cli({"--device", device, "--station", "1", "read-words", "D0", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("97 MB_ERR_OPEN_FAILED"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no such device"), std::string::npos) << r.err;
    // Named as given, without the port number it stands in for.
    EXPECT_NE(r.err.find(" -- " + device + ": "), std::string::npos) << r.err;
    // The default port is 1, yet the message must name only the given device.
    EXPECT_EQ(r.err.find("COM1"), std::string::npos) << r.err;
}

TEST_F(CliProgram, VersionPrintsTheProjectVersion) {
    const auto r = Cli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // One line (a Windows console ends it with CR LF).
    std::string line = r.out;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // KEL_PROJECT_VERSION comes from the build.
    EXPECT_EQ(line, std::string("kelbridge-cli ") + KEL_PROJECT_VERSION);
}

#ifndef _WIN32
// A user outside the adapter's group is told which group to join and how, not a bare refusal.
// Run as the user nobody through setpriv, since root is never refused.
TEST_F(CliProgram, AnAdapterOfAGroupTheUserIsNotInSaysHowToJoinIt) {
    // Without effective root the program cannot be run as another user, so the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    // Everything the program touches must be open to nobody, except the adapter itself.
    namespace fs = std::filesystem;
    // Full permissions let the user nobody write the state and config folders, so only the adapter
    // file refuses it.
    fs::permissions(dir.Path(), fs::perms::all);
    for (const char* sub : {"state", "config"}) {
        fs::create_directories(dir / sub);
        fs::permissions(dir / sub, fs::perms::all);
    }
    const std::string adapter = (dir / "ttyUSB7").u8string();
    // A plain file owned by root and group dialout, mode 0660, opens only for root and dialout
    // members.
    std::ofstream(adapter).put('x');
    ASSERT_EQ(::chown(adapter.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(adapter.c_str(), 0660), 0);

    // setpriv runs the program as nobody with group nogroup and no supplementary groups, so
    // opening the file is refused.
    const auto r =
        RunProgram({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    KEL_CLI_PATH, "--device", adapter, "--station", "1", "read-words", "D0", "1"},
                   {"XDG_STATE_HOME=" + (dir / "state").string(),
                    "XDG_CONFIG_HOME=" + (dir / "config").string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The message must give the refusal, the group, the command to join it, and the need to log in
    // again.
    for (const char* part : {"97 MB_ERR_OPEN_FAILED", "permission denied", "group dialout",
                             "sudo adduser nobody dialout", "log in again"})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << " in: " << r.err;
}
#endif

} // namespace
