// kelbridge-cli on projects, as a script on a test bench runs it: a real process against
// simulated modules on a pseudo-terminal, projects as real files in a temporary folder.

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "engine/CommandReport.h"
#include "engine/LinkCalls.h"
#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "platform/IniUserStore.h"
#include "platform/PortMap.h"
#include "project/CProjMana.h"
#include "workflow/LinkTexts.h"
#include "workflow/StationEdits.h"
#include "workflow/StationTexts.h"

#include "LinkTestSupport.h"
#include "ModuleCheck.h"
#include "ModuleSimulator.h"
#include "ProgramRun.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tinyxml2.h>

#include <fstream>

using namespace kel;
using kel::test::ModuleDiffers;
using kel::test::ProgramResult;
using kel::test::ReadFileBytes;
using kel::test::RunningProgram;
using kel::test::RunProgram;
using kel::test::TempDir;

namespace {

class CliProjectTest : public ::testing::Test {
protected:
    CliProjectTest() : file((dir / "bench" / "line.kelproj").string()) {
        std::filesystem::create_directories(dir / "bench");
        project.Init(file, "test bench", "");
        EXPECT_TRUE(project.CreateProjectFiles());
    }

    CQorDataBase* Add(int number, std::uint16_t model, const std::string& name = "") {
        sim.AddStation(number, model);
        return AddStation(project, number, model, name, "s" + std::to_string(number));
    }
    void Save() { ASSERT_TRUE(project.Save()); }
    void StartLine() { ASSERT_TRUE(sim.Start()); }

    // With --device naming the simulator's line unless `onDevice` is false; on a system whose
    // language is `locale`, Chinese unless said otherwise, so the built-in texts are expected.
    ProgramResult Cli(std::vector<std::string> args, bool onDevice = true,
                      const std::string& locale = "zh_CN.UTF-8") {
        if (onDevice)
            args.insert(args.begin(), {"--device", sim.DevicePath()});
        args.insert(args.begin(), KEL_CLI_PATH);
        return RunProgram(args, Env(locale));
    }
    std::vector<std::string> Env(const std::string& locale = "zh_CN.UTF-8") const {
        std::vector<std::string> env = test::UiLanguageEnv(locale);
        env.push_back("XDG_STATE_HOME=" + (dir / "state").string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        return env;
    }

    // The project as the desktop program would load it now.
    std::unique_ptr<CProjMana> Reload() {
        auto loaded = std::make_unique<CProjMana>(nullptr, noLink);
        loaded->Init(file, "", "");
        EXPECT_TRUE(loaded->Load());
        return loaded;
    }

    TempDir dir;
    std::string file;
    NullLinkCalls noLink;
    CProjMana project{nullptr, noLink};
    ModuleSimulator sim;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The built-in language file's texts, as the command line shows them on a Chinese system.
struct BuiltinTexts {
    BuiltinTexts() : doc(PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes())) {
        loc.Attach(doc.get());
    }
    std::string Tip(const char* key, int n) const { return TipText(loc, key, n); }
    std::string Tip(const char* key) const { return TipText(loc, key); }
    std::unique_ptr<tinyxml2::XMLDocument> doc;
    PieLang::PieLocalizer loc;
};

TEST_F(CliProjectTest, DownloadLeavesExactlyTheImagesInTheModulesAndSavesEach) {
    auto* analog = static_cast<CKelADData*>(Add(3, kModelAi24, "Pumps"));
    auto* digital = static_cast<CKelIOData*>(Add(1, kModelDio32, "Valves"));
    analog->m_group[CKelADData::kMainInputs].mode[4] = 2;
    analog->m_group[CKelADData::kExtInputs].avgCount[11] = 33;
    analog->m_group[CKelADData::kExtInputs].zeroValue[0] = -120;
    analog->m_replyDelay = 7;
    analog->m_net.words[NetSettings::kOwnIp + 3] = 42;
    digital->m_yConfig[0] = 1;
    digital->m_yConfig[15] = 1;
    digital->m_filter = 30;
    Save();
    StartLine();
    const std::string before = ReadFileBytes(file);

    const ProgramResult r = Cli({"download", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ModuleDiffers(sim, analog).empty());
    EXPECT_TRUE(ModuleDiffers(sim, digital).empty());
    EXPECT_EQ(sim.SaveCount(1), 1);
    EXPECT_EQ(sim.SaveCount(3), 1);
    EXPECT_EQ(ReadFileBytes(file), before); // a download writes no file

    // Station by station in number order, one line per step.
    BuiltinTexts t;
    const std::vector<std::string> out = Lines(r.out);
    const std::vector<std::string> first(out.begin(), out.begin() + 9);
    EXPECT_EQ(first, (std::vector<std::string>{
                         t.Tip("tip-down-start", 1), t.Tip("tip-down-note", 1) + ": 1/5",
                         t.Tip("tip-down-note", 1) + ": 2/5", t.Tip("tip-down-note", 1) + ": 3/5",
                         t.Tip("tip-down-note", 1) + ": 4/5", t.Tip("tip-down-note", 1) + ": 5/5",
                         t.Tip("tip-down-ok", 1), t.Tip("tip-save-start"), t.Tip("tip-save-ok")}));
    EXPECT_EQ(out.size(), 18u);
    EXPECT_EQ(out.back(), t.Tip("tip-save-ok"));
}

// A project made on site with a USB adapter, downloaded in the office through a Modbus TCP
// gateway: the project file keeps its COM number, the port map points that number at the
// gateway, and the modules end up holding exactly the images.
TEST_F(CliProjectTest, DownloadThroughTheGatewayThePortMapNamesForItsPort) {
    auto* analog = static_cast<CKelADData*>(Add(3, kModelAi24, "Pumps"));
    auto* digital = static_cast<CKelIOData*>(Add(1, kModelDio32, "Valves"));
    analog->m_group[CKelADData::kMainInputs].mode[4] = 2;
    analog->m_group[CKelADData::kExtInputs].avgCount[11] = 33;
    analog->m_group[CKelADData::kExtInputs].digitalMax[2] = 31000;
    analog->m_net.words[NetSettings::kOwnIp + 3] = 42;
    digital->m_yConfig[0] = 1;
    digital->m_yConfig[15] = 1;
    digital->m_filter = 30;
    project.Serial().Port = 9;
    Save();
    const std::string before = ReadFileBytes(file);
    ASSERT_TRUE(sim.Listen(SimNetKind::kModbusTcp, 0));
    {
        IniUserStore store(dir / "config" / "Halvex" / "Kelbridge.conf");
        ASSERT_EQ(PortMap(store).Assign(9, sim.DevicePath()), kStoreOk);
    }

    const ProgramResult r = Cli({"download", file, "--trace"}, false);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ModuleDiffers(sim, analog).empty());
    EXPECT_TRUE(ModuleDiffers(sim, digital).empty());
    EXPECT_EQ(sim.SaveCount(1), 1);
    EXPECT_EQ(sim.SaveCount(3), 1);
    EXPECT_EQ(ReadFileBytes(file), before) << "the project keeps its COM number";
    EXPECT_EQ(sim.ClientsAccepted(), 1);
    // What went over the network are Modbus TCP frames: transaction id, protocol 0, length.
    EXPECT_TRUE(Contains(r.err, " sent 00 01 00 00 00 ")) << r.err;
}

TEST_F(CliProjectTest, ASilentStationFailsWithItsReasonWhileTheOthersComplete) {
    CQorDataBase* s1 = Add(1, kModelAi12);
    Add(2, kModelAi12);
    CQorDataBase* s3 = Add(3, kModelAio24);
    static_cast<CKelADData*>(s1)->m_replyDelay = 9;
    static_cast<CKelADData*>(s3)->m_replyDelay = 11;
    Save();
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(2, silent);
    StartLine();

    const ProgramResult r = Cli({"download", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "station 2: 94 MB_ERR_NO_REPLY")) << r.err;
    EXPECT_TRUE(ModuleDiffers(sim, s1).empty());
    EXPECT_TRUE(ModuleDiffers(sim, s3).empty());
    EXPECT_EQ(sim.SaveCount(3), 1);
    BuiltinTexts t;
    EXPECT_TRUE(Contains(r.out, t.Tip("tip-down-error", 2)));
    EXPECT_TRUE(Contains(r.out, t.Tip("tip-down-ok", 3)));
}

// A port that cannot be opened is told with its reason, not with what to check on the line.
TEST_F(CliProjectTest, APortThatCannotBeOpenedIsToldWithItsReason) {
    Add(1, kModelAi12);
    Save();
    const std::string gone = (dir / "ttyUSB9").string();
    const ProgramResult r = Cli({"--device", gone, "download", file}, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "station 1: 97 MB_ERR_OPEN_FAILED")) << r.err;
    // The device as the user named it, not as the port number it stands in for.
    EXPECT_TRUE(Contains(r.err, " -- " + gone + ": no such device")) << r.err;
    EXPECT_FALSE(Contains(r.err + r.out, "COM1")) << r.err << r.out;
    // On stdout in the language of the other lines: nothing was sent, and why.
    BuiltinTexts t;
    const std::vector<std::string> out = Lines(r.out);
    const auto failed =
        std::find(out.begin(), out.end(), FormatText(t.loc.GetExtString("port-open-station"), {1}));
    ASSERT_NE(failed, out.end()) << r.out;
    ASSERT_NE(failed + 1, out.end());
    EXPECT_EQ(failed[1], FormatText(t.loc.GetExtString("port-why-not-found"), {gone}));
    EXPECT_FALSE(Contains(r.out, t.Tip("tip-send-error", 1))) << "nothing timed out";
    EXPECT_FALSE(Contains(r.out, t.loc.GetExtString("send-error-hint")));
}

// The adapter, named in the port map by a link as /dev/serial/by-id names it, is pulled while a
// long run goes on: the simulator's side of the pseudo-terminal closes (the program's side hangs
// up, as with an unplugged adapter) and the link goes. The run ends at once with one message.
TEST_F(CliProjectTest, AnUnpluggedAdapterEndsTheRunWithOneMessageAndExitOne) {
    for (int n = 1; n <= 4; ++n)
        Add(n, n % 2 ? kModelAi12 : kModelDio32);
    project.Serial().Port = 9;
    Save();
    const std::filesystem::path byId = dir / "usb-Halvex_RS485-if00";
    IniUserStore store(dir / "config" / "Halvex" / "Kelbridge.conf");
    ASSERT_EQ(PortMap(store).Assign(9, byId.string()), kStoreOk);
    const std::vector<std::string> env = Env();
    const std::string why = "COM9 (" + byId.string() + "): the device went away";
    auto occurrences = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };

    struct Run {
        const char* what;
        std::vector<std::string> args;
    };
    const Run runs[] = {
        {"monitor", {KEL_CLI_PATH, "monitor", file, "--passes", "100000", "--interval", "0"}},
        {"raw read",
         {KEL_CLI_PATH, "--port", "9", "--parity", "none", "--station", "1", "--count", "100000",
          "--interval", "0", "read-words", "D4094", "2"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        StartLine();
        std::filesystem::create_symlink(sim.DevicePath(), byId);
        RunningProgram cli(run.args, env);
        ASSERT_TRUE(cli.Started());
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(cli.ReadLine(), "") << "no values came";
        sim.Stop();
        std::filesystem::remove(byId);
        const ProgramResult r = cli.Wait(10000);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(occurrences(r.err, why), 1) << r.err;
        EXPECT_FALSE(Contains(r.err, "no such device")) << "no second try on the port: " << r.err;
        if (std::string(run.what) == "monitor") {
            // In the course of the run, in the language of the other lines.
            BuiltinTexts t;
            EXPECT_EQ(occurrences(r.out, PortLostText(t.loc, LinkPortLoss{9, byId.string()})), 1)
                << r.out;
            EXPECT_TRUE(Contains(r.err, "MB_PORT_LOST")) << r.err;
        }
    }
}

// The adapter's echo set wrong for the line, either way: told as what it is, in the run's
// language on stdout and with the option that cures it on stderr.
TEST_F(CliProjectTest, AnEchoSetWrongForTheAdapterIsToldWithTheOptionThatCuresIt) {
    Add(1, kModelAi12);
    Save();
    SimLineFlaws echoing;
    echoing.echo = true;
    sim.SetLineFlaws(echoing);
    StartLine();
    BuiltinTexts t;
    ProgramResult r = Cli({"--echo", "off", "--attempts", "1", "download", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "station 1: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, " -- the reply looks like the request's echo: the adapter reads "
                                "back what it sends, but the port's echo is off; use --echo auto"))
        << r.err;
    EXPECT_TRUE(Contains(r.out, t.loc.GetExtString("echo-off-hint"))) << r.out;

    sim.SetLineFlaws(SimLineFlaws());
    r = Cli({"--echo", "on", "--attempts", "1", "download", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "station 1: 260 MB_LINE_NO_ECHO: no echo of the request came"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, " -- the port's echo is on, but the adapter reads nothing back; "
                                "use --echo auto"))
        << r.err;
    const std::vector<std::string> out = Lines(r.out);
    const auto failed =
        std::find(out.begin(), out.end(), FormatText(t.loc.GetExtString("no-echo-station"), {1}));
    ASSERT_NE(failed, out.end()) << r.out;
    ASSERT_NE(failed + 1, out.end());
    EXPECT_EQ(failed[1], t.loc.GetExtString("no-echo-hint"));
    EXPECT_FALSE(Contains(r.out + r.err, "differed")) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out, t.loc.GetExtString("echo-fault-hint"))) << r.out;

    EXPECT_EQ(Cli({"--echo", "auto", "download", file}).exitCode, 0);
}

TEST_F(CliProjectTest, UploadWritesFilesTheProgramLoadsAndKeepsTheProjectsPort) {
    Add(4, kModelAio24, "Mixer");
    Add(6, kModelDio32);
    project.Serial().Port = 7;
    Save();
    sim.WithStation(4, [](SimStation& s) {
        s.SetWord(1000 + 16 + 5, 17); // the average count of main input 6
        s.SetWord(1297, 15);          // the reply delay
    });
    StartLine();
    const ProgramResult r = Cli({"--port", "9", "upload", file, "--station", "4"});
    // --port and --device together are refused; --device alone overrides the port.
    EXPECT_EQ(r.exitCode, 2);
    const std::string fileBefore = ReadFileBytes(file);
    const std::string imageBefore = ReadFileBytes(dir / "bench" / "config" / "s4.config");
    const ProgramResult up = Cli({"upload", file, "--station", "4"});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    // The files it saved over are kept beside the project, as they were.
    EXPECT_NE(ReadFileBytes(dir / "bench" / "config" / "s4.config"), imageBefore);
    EXPECT_EQ(ReadFileBytes(dir / "bench" / "Backup" / "line.kelproj"), fileBefore);
    EXPECT_EQ(ReadFileBytes(dir / "bench" / "Backup" / "config" / "s4.config"), imageBefore);

    // --port: another COM number of the port map, for this run only.
    {
        IniUserStore store(dir / "config" / "Halvex" / "Kelbridge.conf");
        ASSERT_EQ(PortMap(store).Assign(9, sim.DevicePath()), 0);
    }
    const ProgramResult viaPort = Cli({"--port", "9", "upload", file, "--station", "6"}, false);
    ASSERT_EQ(viaPort.exitCode, 0) << viaPort.err;

    auto loaded = Reload();
    EXPECT_EQ(loaded->Serial().Port, 7);
    ASSERT_EQ(loaded->Stations().size(), 2u);
    auto* mixer = dynamic_cast<CKelADData*>(loaded->Station(4));
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(ModuleDiffers(sim, mixer), std::vector<std::string>{});
    EXPECT_EQ(mixer->m_group[CKelADData::kMainInputs].avgCount[5], 17);
    EXPECT_EQ(mixer->m_replyDelay, 15);
}

TEST_F(CliProjectTest, AProjectThatCannotBeUsedExitsTwoAndTouchesNothing) {
    Add(1, kModelAi12);
    Save();
    StartLine();
    std::string xml = ReadFileBytes(file);
    const std::string hostile = [&] {
        std::string s = xml;
        s.replace(s.find("<ConfigData>s1"), 14, "<ConfigData>../../s1");
        return s;
    }();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {{"hostile ConfigData", hostile}, {"not XML", "<Project><Serial>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        for (const char* command : {"download", "upload"}) {
            const ProgramResult r = Cli({command, file});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_TRUE(Contains(r.err, "line.kelproj")) << r.err;
        }
        EXPECT_EQ(ReadFileBytes(file), c.bytes);
    }
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_EQ(Cli({"download", (dir / "missing.kelproj").string()}).exitCode, 2);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << xml;
    EXPECT_EQ(Cli({"download", file, "--station", "5"}).exitCode, 2); // no such station
}

// A line setting or a station the program cannot use refuses the project before anything is
// sent or written, for every command and the bridge alike, with the desktop program's words.
TEST_F(CliProjectTest, AValueTheProgramCannotUseExitsTwoWithItsPlace) {
    Add(1, kModelAi12);
    Add(2, kModelDio32);
    Save();
    StartLine();
    std::string bad = ReadFileBytes(file);
    bad.replace(bad.find("<Port>1</Port>"), 14, "<Port>COM5</Port>");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;

    ProgramResult r =
        Cli({"download", file, "--lang", KEL_SOURCE_DIR "/resources/lang/English.xml"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "kelbridge-cli: line.kelproj, line 9: Port 'COM5' is not a COM number "
                     "(1–256)\n");
    EXPECT_EQ(r.out, "");

    // In the built-in language by default, as the core words it.
    CProjMana probe(nullptr, noLink);
    probe.Init(file, "", "");
    ProjectLoadReport report;
    ASSERT_FALSE(probe.Load(&report));
    BuiltinTexts t;
    const std::string expected =
        "kelbridge-cli: " + ProjectLoadErrorText(report.error, t.loc) + "\n";
    const std::vector<std::vector<std::string>> runs = {
        {"project", file},
        {"upload", file},
        {"monitor", file, "--passes", "0", "--publish", "mqtt://127.0.0.1:1/kel"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        r = Cli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, expected);
    }
    r = Cli({"scan", file, "--stations", "1"}, false);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_EQ(ReadFileBytes(file), bad);

    // A Type that disagrees with its image is told, and the run goes on with the image's model.
    std::string retyped = bad;
    retyped.replace(retyped.find("<Port>COM5</Port>"), 17, "<Port>1</Port>");
    retyped.replace(retyped.find("<Type>200</Type>"), 16, "<Type>202</Type>");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << retyped;
    r = Cli({"project", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ProjectLoadNotice notice;
    notice.station = 1;
    notice.projectModel = kModelAio24;
    notice.imageModel = kModelAi12;
    EXPECT_EQ(r.err, "kelbridge-cli: " + ProjectLoadNoticeText(notice, t.loc) + "\n");
    EXPECT_TRUE(Contains(r.out, "station 1 KX-AI12")) << r.out;
}

// Without --lang the texts follow the system's user-interface language as at the desktop
// program's first start: the built-in (Chinese) ones for Chinese, English.xml beside the program
// for any other. Scan alike; --lang wins over the system.
TEST_F(CliProjectTest, TheSystemsLanguageChoosesTheTextsUnlessLangNamesAFile) {
    Add(1, kModelAi12);
    Save();
    std::string bad = ReadFileBytes(file);
    bad.replace(bad.find("<Port>1</Port>"), 14, "<Port>COM5</Port>");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
    const std::string english =
        "kelbridge-cli: line.kelproj, line 9: Port 'COM5' is not a COM number (1–256)\n";
    CProjMana probe(nullptr, noLink);
    probe.Init(file, "", "");
    ProjectLoadReport report;
    ASSERT_FALSE(probe.Load(&report));
    const std::string chinese =
        "kelbridge-cli: " + ProjectLoadErrorText(report.error, BuiltinTexts().loc) + "\n";
    ASSERT_NE(chinese, english);

    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "scan" : "project");
        const std::vector<std::string> args = scan ? std::vector<std::string>{"scan", file}
                                                   : std::vector<std::string>{"project", file};
        ProgramResult r = Cli(args, false, "en_US.UTF-8");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, english);
        r = Cli(args, false, "zh_CN.UTF-8");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, chinese);
        std::vector<std::string> chosen = args;
        chosen.insert(chosen.end(), {"--lang", KEL_SOURCE_DIR "/resources/lang/DefLang.xml"});
        r = Cli(chosen, false, "en_US.UTF-8");
        EXPECT_EQ(r.err, chinese);
    }
}

TEST_F(CliProjectTest, MonitorPrintsValuesAndTheStatusWordWithItsTexts) {
    Add(2, kModelAi12);
    Add(5, kModelDio32);
    Save();
    StartLine();
    sim.SetStatus(2, 5);
    BuiltinTexts t;
    ProgramResult r = Cli({"monitor", file, "--passes", "2", "--interval", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The passes' lines; the course of the monitoring (its start, the device error report when
    // the status word changes) comes between them, each line stamped with its time.
    std::vector<std::string> out;
    for (const std::string& line : Lines(r.out))
        if (Contains(line, " station "))
            out.push_back(line);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_TRUE(Contains(r.out, t.Tip("ad-conv-failed") + "\n")) << r.out;
    EXPECT_TRUE(Contains(out[0], " station 2 KX-AI12 CH1.avg=")) << out[0];
    EXPECT_TRUE(Contains(out[0], " status 0x0005 " + t.Tip("ad-conv-failed") + "; " +
                                     t.Tip("dev-ntc-noaccess")))
        << out[0];
    EXPECT_TRUE(Contains(out[1], " station 5 KX-DIO32 X0=")) << out[1];
    EXPECT_TRUE(Contains(out[1], "Y17=0 status 0x0000")) << out[1];

    r = Cli({"monitor", file, "--station", "2", "--lang",
             KEL_SOURCE_DIR "/resources/lang/English.xml"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto english = PieLang::LoadLanguageFile(KEL_SOURCE_DIR "/resources/lang/English.xml");
    PieLang::PieLocalizer loc;
    loc.Attach(english.get());
    EXPECT_TRUE(Contains(r.out, loc.GetTipString("ad-conv-failed"))) << r.out;
    EXPECT_EQ(Cli({"monitor", file, "--lang", (dir / "none.xml").string()}).exitCode, 2);
}

TEST_F(CliProjectTest, CsvAndJsonReadBackWithAStandardParser) {
    Add(2, kModelAi24, "Tank, \"north\"");
    Add(3, kModelDio32, "阀门");
    Save();
    StartLine();
    sim.SetStatus(3, 1);
    const std::filesystem::path check = dir / "check.py";
    // Each key's value, "~" for a key the record does not have; for "time", whether it reads
    // as an ISO 8601 time with its zone that lies within a minute of now.
    std::ofstream(check) << R"(import csv, json, sys, datetime
kind, path = sys.argv[1], sys.argv[2]
text = open(path, encoding='utf-8', newline='').read()
if kind == 'csv':
    rows = list(csv.DictReader(text.splitlines()))
else:
    rows = [json.loads(line) for line in text.splitlines()]
def show(row, k):
    if k not in row:
        return '~'
    if k == 'time':
        t = datetime.datetime.fromisoformat(row[k])
        now = datetime.datetime.now(datetime.timezone.utc)
        return 'zoned' if t.tzinfo and abs((now - t).total_seconds()) < 60 else row[k]
    return 'null' if row[k] is None else str(row[k])
for row in rows:
    print('|'.join(show(row, k) for k in sys.argv[3:]))
)";
    auto parse = [&](const std::string& kind, const std::string& text,
                     std::vector<std::string> keys) {
        const std::filesystem::path out = dir / ("out." + kind);
        std::ofstream(out, std::ios::binary) << text;
        keys.insert(keys.begin(), {"/usr/bin/python3", check.string(), kind, out.string()});
        const ProgramResult r = RunProgram(keys);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Lines(r.out);
    };
    for (const char* kind : {"csv", "json"}) {
        SCOPED_TRACE(kind);
        ProgramResult r = Cli({"project", file, "--format", kind});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(
            parse(kind, r.out, {"station", "name", "model", "baud"}),
            (std::vector<std::string>{"2|Tank, \"north\"|KX-AI24|19200", "3|阀门|KX-DIO32|19200"}));
        r = Cli({"monitor", file, "--format", kind});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        BuiltinTexts t;
        // A value the station's model does not have: an empty CSV field, no JSON key.
        const std::string none = kind == std::string("csv") ? "" : "~";
        EXPECT_EQ(parse(kind, r.out, {"time", "station", "status", "status_texts", "Y0"}),
                  (std::vector<std::string>{"zoned|2|0x0000||" + none,
                                            "zoned|3|0x0001|" + t.Tip("bfm-access-error") + "|0"}));
        // The samples change from pass to pass; the extension board's are there, as numbers.
        const std::vector<std::string> samples = parse(kind, r.out, {"CH24.cur"});
        ASSERT_EQ(samples.size(), 2u);
        EXPECT_NE(samples[0].find_first_of("0123456789"), std::string::npos);
        EXPECT_EQ(samples[1], none);
        EXPECT_EQ(r.out.find("null"), std::string::npos) << r.out;
    }

    // Into a file with --output: the same records, a CSV file after the byte-order mark that
    // spreadsheet programs need to read the Chinese name; standard output never has the mark.
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string kind : {"csv", "json"}) {
        SCOPED_TRACE(kind);
        const ProgramResult printed = Cli({"project", file, "--format", kind});
        ASSERT_EQ(printed.exitCode, 0) << printed.err;
        EXPECT_NE(printed.out.rfind(bom, 0), 0u);
        const std::string out = (dir / ("written." + kind)).string();
        std::ofstream(out) << "an older file's text, replaced";
        const ProgramResult r = Cli({"project", file, "--format", kind, "--output", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFileBytes(out), (kind == "csv" ? bom : std::string()) + printed.out);
    }
    const ProgramResult nowhere =
        Cli({"project", file, "--format", "csv", "--output", (dir / "no" / "x.csv").string()});
    EXPECT_EQ(nowhere.exitCode, 2);
    EXPECT_NE(nowhere.err.find("x.csv"), std::string::npos) << nowhere.err;
}

TEST_F(CliProjectTest, CompareListsExactlyWhatTheModulesChangedAndTouchesNothing) {
    Add(3, kModelAi24);
    Add(1, kModelDio32);
    Save();
    StartLine();
    ASSERT_EQ(Cli({"download", file}).exitCode, 0);
    const std::string projectBytes = ReadFileBytes(file);
    const std::string imageBytes = ReadFileBytes(dir / "bench" / "config" / "s3.config");

    ProgramResult r = Cli({"compare", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // Changed in the modules behind the project's back: an extension input's mode, the digital
    // input filter and one output.
    sim.WithStation(3, [](SimStation& s) { s.SetWord(1100 + 2, 3); }); // mode of CH15
    sim.WithStation(1, [](SimStation& s) {
        s.SetWord(1298, 12);
        s.SetCoil(9, true); // Y11
    });
    r = Cli({"compare", file, "--format", "json"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    const std::filesystem::path out = dir / "compare.json";
    std::ofstream(out, std::ios::binary) << r.out;
    const ProgramResult parsed = RunProgram(
        {"/usr/bin/python3", "-c",
         "import json,sys\nfor l in open(sys.argv[1],encoding='utf-8'):\n"
         " d=json.loads(l); print(d['station'], d['channel'], d['project'], d['module'])",
         out.string()});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    // Digital station 1 first (number order): its output, then its filter; then station 3.
    const std::vector<std::string> lines = Lines(parsed.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].substr(0, 6), "1 Y11 ");
    EXPECT_EQ(lines[1], "1  8 12");
    EXPECT_EQ(lines[2].substr(0, 7), "3 CH15 ");
    EXPECT_EQ(ReadFileBytes(file), projectBytes);
    EXPECT_EQ(ReadFileBytes(dir / "bench" / "config" / "s3.config"), imageBytes);

    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(1, silent);
    EXPECT_EQ(Cli({"compare", file}).exitCode, 1); // a module that cannot be read outweighs
}

// A project that calls station 2 a KX-AIO24 while a KX-AI12 answers at its number: nothing is
// written to it, compare shows the model first and never "agree", and every command exits 1.
TEST_F(CliProjectTest, AModuleOfAnotherModelIsToldAndNeverWrittenOrTakenForTheProjects) {
    Add(1, kModelAi12, "Feed");
    Add(2, kModelAio24, "Dosing");
    Save();
    sim.AddStation(2, kModelAi12); // the module on the line
    StartLine();
    BuiltinTexts t;
    ModuleIdentity identity;
    identity.read = true;
    identity.model = kModelAi12;
    identity.expected = kModelAio24;
    const std::string told = WrongModelText(t.loc, 2, identity);

    ProgramResult r = Cli({"download", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.out, told)) << r.out;
    EXPECT_TRUE(Contains(r.err, "station 2: 259 MB_WRONG_MODEL")) << r.err;
    EXPECT_EQ(sim.SaveCount(2), 0);
    EXPECT_EQ(sim.SaveCount(1), 1);

    r = Cli({"compare", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    const auto first2 = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("station 2: ", 0) == 0;
    });
    ASSERT_NE(first2, lines.end()) << r.out;
    EXPECT_EQ(*first2, "station 2: " + t.loc.GetExtString("compare-model") +
                           ": project KX-AIO24, module KX-AI12, 1.03");
    EXPECT_FALSE(Contains(r.out, "station 2: " + t.loc.GetExtString("compare-agree")));

    r = Cli({"project", file, "--identify"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.out, "station 1 KX-AI12 \"Feed\" s1.config, module KX-AI12 firmware "
                                "1.03"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "station 2 KX-AIO24 \"Dosing\" s2.config, module KX-AI12 "
                                "firmware 1.03"))
        << r.out;
    r = Cli({"project", file});
    EXPECT_EQ(r.exitCode, 0) << "without --identify the line is not used";
    EXPECT_FALSE(Contains(r.out, "firmware"));

    r = Cli({"monitor", file, "--passes", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(kel::test::Count(r.out, told), 1) << r.out;
    EXPECT_TRUE(Contains(r.out, " station 1 KX-AI12 ")) << r.out;
    r = Cli({"monitor", file, "--passes", "1", "--format", "csv"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.out, ",2,Dosing,KX-AIO24,")) << r.out;
    EXPECT_TRUE(Contains(r.out, WrongModelShort(t.loc, identity))) << r.out;
}

TEST_F(CliProjectTest, FactoryResetUploadsTheFactoryValuesIntoTheProject) {
    auto* s = static_cast<CKelADData*>(Add(8, kModelAi12));
    Add(9, kModelAi12);
    s->m_replyDelay = 20;
    Save();
    StartLine();
    EXPECT_EQ(Cli({"factory-reset", file}).exitCode, 2); // which station, exactly one
    ASSERT_EQ(Cli({"download", file}).exitCode, 0);
    ASSERT_EQ(sim.Word(8, 1297), 20);

    const ProgramResult r = Cli({"factory-reset", file, "--station", "8"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int resets = -1;
    sim.WithStation(8, [&](SimStation& st) { resets = st.FactoryResetCount(); });
    EXPECT_EQ(resets, 1);
    auto loaded = Reload();
    auto* after = dynamic_cast<CKelADData*>(loaded->Station(8));
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(ModuleDiffers(sim, after).empty());
    EXPECT_NE(after->m_replyDelay, 20);

    // A module that does not answer: exit 1, and the project stays as it was.
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(9, silent);
    const std::string before = ReadFileBytes(file);
    const ProgramResult failed = Cli({"factory-reset", file, "--station", "9"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(Contains(failed.err, "station 9: 94 MB_ERR_NO_REPLY")) << failed.err;
    EXPECT_EQ(ReadFileBytes(file), before);
}

} // namespace
