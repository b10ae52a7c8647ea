#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "project/CProjMana.h"
#include "project/ProjectBackup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

using namespace kel;
namespace fs = std::filesystem;

namespace {

// Reads in binary so no line end is translated, letting the tests compare CR LF bytes exactly.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of this statement, before any
// later read of the file.
void WriteFile(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("kelproj-" + std::to_string(std::random_device()()));
        ASSERT_TRUE(fs::create_directory(m_root));
        m_folder = (m_root / "Line 1").string();
        fs::create_directories(m_folder);
        m_path = m_folder + "/Line 1.kelproj";
    }
    // Removes the project folder together with any backup, temporary or blocking files a test
    // made.
    void TearDown() override { fs::remove_all(m_root); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void.
    std::unique_ptr<CProjMana> NewProject(const std::string& description = "") {
        auto p = std::make_unique<CProjMana>(nullptr, m_link);
        p->Init(m_path, description, m_folder);
        EXPECT_TRUE(p->CreateProjectFiles());
        return p;
    }
    // Passing an empty folder lets Init take the folder from the path. Nothing is read from disk
    // until the caller runs Load.
    std::unique_ptr<CProjMana> Open() {
        auto p = std::make_unique<CProjMana>(nullptr, m_link);
        p->Init(m_path, "", "");
        return p;
    }
    // A station must be in both the Stations map under its number and the Sites list, since Load
    // and the size checks compare the two. The same string is used as the site's ConfigData and
    // MonData.
    CQorDataBase* AddStation(CProjMana& p, int num, std::uint16_t model, const std::string& name,
                             const std::string& config) {
        auto obj = CreateStationData(model);
        obj->m_nModel = model;
        obj->m_nStation = static_cast<std::uint16_t>(num);
        // Taken before the move: moving the unique_ptr into the map leaves the object where it is,
        // so this pointer stays valid while the map entry lives.
        CQorDataBase* raw = obj.get();
        p.Stations()[num] = std::move(obj);
        p.Sites().push_back({num, name, config, config});
        return raw;
    }
    // A project file with one station element whose children are given as text.
    void WriteProjectWithStation(const std::string& siteXml, const std::string& root = "QorProj") {
        // Writes only the root and a Station element, so every other setting is left for Load to
        // default.
        WriteFile(m_path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + "><Station>" +
                              siteXml + "</Station></" + root + ">\n");
    }
    // The name may contain "../", which places the image outside config/ for the cases that test
    // escaping paths.
    void WriteImage(const std::string& name, CQorDataBase& obj) {
        fs::create_directories(fs::path(m_folder) / "config");
        const auto img = obj.SaveImage();
        WriteFile(fs::path(m_folder) / "config" / (name + ".config"),
                  std::string(img.begin(), img.end()));
    }

    // Handed to each CProjMana the fixture constructs.
    NullLinkCalls m_link;
    fs::path m_root;
    std::string m_folder;
    std::string m_path;
};

} // namespace

TEST_F(ProjectTest, NewProjectDefaults) {
    // The engine is made by the first Init, not by the constructor.
    CProjMana p(nullptr, m_link);
    EXPECT_EQ(p.GetVersion(), "1.0");
    EXPECT_EQ(p.Engine(), nullptr);
    p.Init("/Work/abc/abc.kelproj", "", "");
    EXPECT_EQ(p.GetFolder(), "/Work/abc");
    EXPECT_EQ(p.GetName(), "abc");
    ASSERT_NE(p.Engine(), nullptr);
    CCmdModBus* engine = p.Engine();
    // An explicit third argument overrides the folder taken from the path.
    p.Init("/Other/x.y.kelproj", "desc", "/Chosen");
    EXPECT_EQ(p.Engine(), engine) << "a second Init keeps the engine";
    EXPECT_EQ(p.GetFolder(), "/Chosen");
    EXPECT_EQ(p.GetName(), "x.y");
    EXPECT_EQ(p.GetDescription(), "desc");
    // A path without a separator gives an empty folder, as FolderOf does for "abc.kelproj".
    p.Init("noseparator.kelproj", "", "");
    EXPECT_EQ(p.GetFolder(), "");
    EXPECT_EQ(p.GetDescription(), "desc") << "an empty description keeps the old one";
    const SerialSettings& s = p.Serial();
    EXPECT_EQ(s.Port, 1);
    EXPECT_EQ(s.BaudRate, 19200);
    EXPECT_EQ(s.ByteSize, 8);
    EXPECT_EQ(s.StopBit, 0);
    EXPECT_EQ(s.Parity, 1);
    EXPECT_EQ(s.Mode, 1);
    EXPECT_EQ(s.Attempts, 3);
    EXPECT_EQ(s.TimeoutMs, 500);
}

TEST_F(ProjectTest, NewProjectFileByteForByte) {
    auto p = NewProject();
    EXPECT_TRUE(fs::is_directory(fs::path(m_folder) / "config"));
    ASSERT_TRUE(p->Save());
    // The expected bytes use CR LF, four-space indents, an empty Station element written
    // self-closed and no byte order mark. Attempts and TimeoutMs do not appear in the file.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<QorProj>\r\n"
                                 "    <Project>\r\n"
                                 "        <Version>1.0</Version>\r\n"
                                 "        <Name>Line 1</Name>\r\n"
                                 "        <Descs></Descs>\r\n"
                                 "    </Project>\r\n"
                                 "    <Serial>\r\n"
                                 "        <Port>1</Port>\r\n"
                                 "        <BaudRate>19200</BaudRate>\r\n"
                                 "        <Parity>1</Parity>\r\n"
                                 "        <StopBit>0</StopBit>\r\n"
                                 "        <Mode>1</Mode>\r\n"
                                 "        <ByteSize>8</ByteSize>\r\n"
                                 "    </Serial>\r\n"
                                 "    <Station/>\r\n"
                                 "</QorProj>\r\n";
    EXPECT_EQ(ReadFile(m_path), expected);

    auto q = Open();
    ASSERT_TRUE(q->Load());
    EXPECT_EQ(q->GetDescription(), "");
    EXPECT_EQ(q->GetName(), "Line 1");
    EXPECT_TRUE(q->Sites().empty());
}

TEST_F(ProjectTest, SaveAndLoadRoundTrip) {
    // Line ends of every kind in texts come back as they were: a CR is written as a reference,
    // since XML reads a raw one as LF.
    const std::string descs = "Pump house <north> & \"south\"\nsecond line\r\nthird\rend";
    // The description mixes markup characters, quotes and all three kinds of line end.
    auto p = NewProject(descs);
    p->Serial().Port = 7;
    // ByteSize is never set directly, yet after the round trip it is 7 instead of the default 8,
    // together with Mode 0.
    p->Serial().SetMode(SerialSettings::kModeAscii);
    p->Serial().Parity = 2;
    p->Serial().StopBit = 2;
    p->Serial().BaudRate = 115200;
    // CreateStationData is expected to make this class for the model, which the loaded copy
    // confirms with dynamic_cast below.
    auto* ad = static_cast<CKelADData*>(AddStation(*p, 12, kModelAio24, "Tank <A> & B", "c12"));
    ad->m_group[2].digitalMax[4] = -1234;
    auto* io = static_cast<CKelIOData*>(AddStation(*p, 3, kModelDio32, "Ventile 中文", "c3"));
    io->m_yConfig[15] = 1;
    // The raw CR in this name must come back as &#13; in the file.
    AddStation(*p, 31, kModelAi12, "Valve\r1", "c31");
    ASSERT_TRUE(p->Save());

    const std::string text = ReadFile(m_path);
    EXPECT_NE(text.find("Tank &lt;A&gt; &amp; B"), std::string::npos);
    EXPECT_NE(text.find("<Name>Valve&#13;1</Name>"), std::string::npos);
    // rfind starting at position 0 can only match at the very start, so this checks that the file
    // begins with the declaration.
    EXPECT_NE(text.rfind("<?xml", 0), std::string::npos) << "no byte order mark";
    // The text starts with "<?xml", so the first LF is never at index 0 and text[i - 1] is in
    // range.
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        ASSERT_EQ(text[i - 1], '\r') << "every line ends with CR LF";

    auto q = Open();
    ASSERT_TRUE(q->Load());
    EXPECT_EQ(q->GetDescription(), descs);
    EXPECT_EQ(q->Serial().Port, 7);
    EXPECT_EQ(q->Serial().Mode, 0);
    EXPECT_EQ(q->Serial().ByteSize, 7);
    EXPECT_EQ(q->Serial().Parity, 2);
    EXPECT_EQ(q->Serial().StopBit, 2);
    EXPECT_EQ(q->Serial().BaudRate, 115200);
    // Sites come back in the order they were added (12, 3, 31), not sorted by number.
    ASSERT_EQ(q->Sites().size(), 3u);
    EXPECT_EQ(q->Sites()[0].Num, 12);
    EXPECT_EQ(q->Sites()[0].Name, "Tank <A> & B");
    EXPECT_EQ(q->Sites()[1].Name, "Ventile 中文");
    EXPECT_EQ(q->Sites()[2].Name, "Valve\r1");
    EXPECT_EQ(q->Sites()[1].ConfigData, "c3");
    auto* ad2 = dynamic_cast<CKelADData*>(q->Station(12));
    ASSERT_NE(ad2, nullptr);
    EXPECT_EQ(ad2->m_nModel, kModelAio24);
    EXPECT_EQ(ad2->m_group[2].digitalMax[4], -1234);
    auto* io2 = dynamic_cast<CKelIOData*>(q->Station(3));
    ASSERT_NE(io2, nullptr);
    EXPECT_EQ(io2->m_yConfig[15], 1);
    EXPECT_TRUE(q->IsLiveStation(io2));
    // io belongs to the first project, so the loaded project must not count it as live.
    EXPECT_FALSE(q->IsLiveStation(io));

    // Saving the loaded project again writes the same bytes.
    const std::string first = text;
    // A loaded project saved again must write exactly the bytes it read.
    ASSERT_TRUE(q->Save());
    EXPECT_EQ(ReadFile(m_path), first);
}

TEST_F(ProjectTest, StationWhoseImageCannotBeWrittenIsLeftOut) {
    auto p = NewProject();
    AddStation(*p, 1, kModelAi12, "ok", "good");
    AddStation(*p, 2, kModelAi12, "blocked", "blocked");
    // A ConfigData that climbs out of config/ must neither be written there nor be kept in the
    // file.
    AddStation(*p, 3, kModelAi12, "escape", "../outside");
    // A folder where the image file should go makes that write fail.
    fs::create_directories(fs::path(m_folder) / "config" / "blocked.config");
    // Save still returns true; only the stations whose image could not be written are missing from
    // the file.
    ASSERT_TRUE(p->Save());
    auto q = Open();
    ASSERT_TRUE(q->Load());
    ASSERT_EQ(q->Sites().size(), 1u);
    EXPECT_EQ(q->Sites()[0].Num, 1);
    EXPECT_FALSE(fs::exists(fs::path(m_folder) / "outside.config"));
}

TEST_F(ProjectTest, FailedSaveKeepsThePreviousFile) {
    // Save goes through m_path + ".tmp", so a folder with that name makes it fail before the old
    // file is touched.
    auto p = NewProject("first");
    ASSERT_TRUE(p->Save());
    const std::string before = ReadFile(m_path);
    // The temporary file cannot be created when a folder has its name.
    fs::create_directories(m_path + ".tmp");
    p->SetDescription("second");
    EXPECT_FALSE(p->Save());
    EXPECT_EQ(ReadFile(m_path), before);

    // A file named "missing" sits where a parent folder must go, so neither Save nor
    // CreateProjectFiles can build the folder chain.
    CProjMana nowhere(nullptr, m_link);
    nowhere.Init((m_root / "missing" / "x" / "p.kelproj").string(), "", "");
    WriteFile(m_root / "missing", "a file, not a folder");
    EXPECT_FALSE(nowhere.Save());
    EXPECT_FALSE(nowhere.CreateProjectFiles());
}

// Each case writes a one-station project file against the images made here and checks how many
// sites Load keeps.
TEST_F(ProjectTest, LoadRulesForStationCandidates) {
    CKelADData a5;
    a5.m_nStation = 5;
    WriteImage("img5", a5);
    CKelIOData d6;
    d6.m_nStation = 6;
    WriteImage("img6", d6);
    fs::create_directories(m_root / "elsewhere");
    // From config/, two steps up reach m_root, so this writes a copy of img5 to m_root/elsewhere.
    WriteImage("../../elsewhere/img5", a5);
    // An analog image whose model is none of the four: loaded under Type 200 it would be saved
    // back with its own model and lost at the next load.
    CKelADData a7;
    a7.m_nStation = 7;
    a7.m_nModel = 203;
    WriteImage("img7", a7);

    const std::string ok5 = "<Num>5</Num><Name>n</Name><Type>200</Type>"
                            "<ConfigData>img5</ConfigData><MonData>m</MonData>";
    struct Case {
        const char* what;
        std::string site;
        std::string root;
        int expectedSites;
    };
    // The cases show that the element under Station need not be named Site and that Name may be
    // missing. The Num must equal the image's station number, and MonData must be present even
    // when empty. A repeated number keeps only the first entry.
    const Case cases[] = {
        {"plain site", "<Site>" + ok5 + "</Site>", "QorProj", 1},
        {"child not named Site", "<Whatever>" + ok5 + "</Whatever>", "QorProj", 1},
        {"no Name child",
         "<Site><Num>5</Num><Type>200</Type><ConfigData>img5</ConfigData>"
         "<MonData/></Site>",
         "QorProj", 1},
        {"number differs from image",
         "<Site><Num>6</Num><Type>200</Type>"
         "<ConfigData>img5</ConfigData><MonData/></Site>",
         "QorProj", 0},
        {"missing MonData",
         "<Site><Num>5</Num><Type>200</Type><ConfigData>img5</ConfigData>"
         "</Site>",
         "QorProj", 0},
        {"missing image",
         "<Site><Num>5</Num><Type>200</Type><ConfigData>nope</ConfigData>"
         "<MonData/></Site>",
         "QorProj", 0},
        {"path outside config",
         "<Site><Num>5</Num><Type>200</Type>"
         "<ConfigData>../../elsewhere/img5</ConfigData><MonData/></Site>",
         "QorProj", 0},
        {"duplicate number", "<Site>" + ok5 + "</Site><Site>" + ok5 + "</Site>", "QorProj", 1},
        {"digital image under an analog type",
         "<Site><Num>6</Num><Type>201</Type>"
         "<ConfigData>img6</ConfigData><MonData/></Site>",
         "QorProj", 0},
        {"image of an unknown model",
         "<Site><Num>7</Num><Type>200</Type>"
         "<ConfigData>img7</ConfigData><MonData/></Site>",
         "QorProj", 0},
        {"two good stations",
         "<Site>" + ok5 +
             "</Site><Site><Num>6</Num><Type>100</Type>"
             "<ConfigData>img6</ConfigData><MonData/></Site>",
         "QorProj", 2},
    };
    // Each case overwrites the file and loads into a fresh project, so no state carries over
    // between cases.
    for (const auto& c : cases) {
        WriteProjectWithStation(c.site, c.root);
        auto p = Open();
        ASSERT_TRUE(p->Load()) << c.what;
        EXPECT_EQ(static_cast<int>(p->Sites().size()), c.expectedSites) << c.what;
        // Whatever Load drops, the map and list must stay paired, each site resolving to a station
        // with its own number.
        EXPECT_EQ(p->Stations().size(), p->Sites().size()) << c.what;
        for (const auto& s : p->Sites()) {
            ASSERT_NE(p->Station(s.Num), nullptr) << c.what;
            EXPECT_EQ(p->Station(s.Num)->m_nStation, s.Num) << c.what;
        }
    }
}

TEST_F(ProjectTest, LoadOfBadFilesAndFields) {
    auto p = Open();
    // A missing file, a file with no element and an unclosed element each make Load return false.
    EXPECT_FALSE(p->Load()) << "no file";
    WriteFile(m_path, "<?xml version=\"1.0\"?>\n<!-- nothing -->\n");
    EXPECT_FALSE(Open()->Load()) << "no element";
    WriteFile(m_path, "<QorProj><Serial><Port>3</Port>");
    EXPECT_FALSE(Open()->Load()) << "not well-formed";

    // Line settings left out keep their defaults.
    WriteFile(m_path, "<QorProj><Project><Version>9.9</Version><Name></Name></Project>"
                      "<Serial><BaudRate>4800</BaudRate></Serial></QorProj>");
    auto q = Open();
    ASSERT_TRUE(q->Load());
    // The version is read from the file, not reset, and Save writes it back as read.
    EXPECT_EQ(q->GetVersion(), "9.9");
    EXPECT_EQ(q->GetName(), "Line 1") << "an empty Name keeps the file's title";
    EXPECT_EQ(q->Serial().Port, 1);
    EXPECT_EQ(q->Serial().BaudRate, 4800);
    EXPECT_EQ(q->Serial().Parity, 1);
    ASSERT_TRUE(q->Save());
    EXPECT_NE(ReadFile(m_path).find("<Version>9.9</Version>"), std::string::npos);
}

TEST_F(ProjectTest, ShortImageDropsTheStation) {
    CKelADData a;
    a.m_nStation = 4;
    WriteImage("img4", a);
    const auto path = fs::path(m_folder) / "config" / "img4.config";
    // Cutting the file to 343 bytes leaves an image too short to load. Load still succeeds but
    // leaves the station out.
    fs::resize_file(path, 343);
    WriteProjectWithStation("<Site><Num>4</Num><Type>200</Type><ConfigData>img4</ConfigData>"
                            "<MonData/></Site>");
    auto p = Open();
    ASSERT_TRUE(p->Load());
    EXPECT_TRUE(p->Sites().empty());
}

// Sites are matched by Num alone, and only the first match is acted on.
TEST_F(ProjectTest, SiteListOperationsActOnTheFirstMatch) {
    CProjMana p(nullptr, m_link);
    p.Sites() = {{4, "a", "ca", "ma"}, {9, "b", "cb", "mb"}, {4, "c", "cc", "mc"}};
    // Removing an absent number returns true and changes nothing.
    EXPECT_TRUE(p.RemoveSite(30));
    EXPECT_EQ(p.Sites().size(), 3u);
    // The first entry with Num 4 takes the new Num and Name, while its ConfigData and MonData stay
    // "ca" and "ma". The later entry with 4 is untouched.
    EXPECT_TRUE(p.ModifySite({4, "", "", ""}, {8, "renamed", "x", "y"}));
    EXPECT_EQ(p.Sites()[0].Num, 8);
    EXPECT_EQ(p.Sites()[0].Name, "renamed");
    EXPECT_EQ(p.Sites()[0].ConfigData, "ca");
    EXPECT_EQ(p.Sites()[0].MonData, "ma");
    EXPECT_EQ(p.Sites()[2].Name, "c");
    EXPECT_FALSE(p.ModifySite({30, "", "", ""}, {1, "", "", ""}));
    // The first entry is now 8, so this removes {4, "c"} at index 2, leaving 8 then 9.
    EXPECT_TRUE(p.RemoveSite(4));
    ASSERT_EQ(p.Sites().size(), 2u);
    EXPECT_EQ(p.Sites()[1].Num, 9);
}

// Dropping a station from the project removes its Site from the file but leaves its image on disk.
TEST_F(ProjectTest, DeletedStationKeepsItsImageFile) {
    auto p = NewProject();
    AddStation(*p, 2, kModelAi24, "x", "keep");
    ASSERT_TRUE(p->Save());
    p->RemoveSite(2);
    p->Stations().erase(2);
    ASSERT_TRUE(p->Save());
    EXPECT_TRUE(fs::exists(fs::path(m_folder) / "config" / "keep.config"));
    EXPECT_EQ(ReadFile(m_path).find("<Site>"), std::string::npos);
}

TEST_F(ProjectTest, ChangesAreKnownUntilSaved) {
    auto p = NewProject();
    // A project that has never been saved counts as modified.
    EXPECT_TRUE(p->IsModified()) << "never saved";
    auto* ai = static_cast<CKelADData*>(AddStation(*p, 1, kModelAi12, "a", "a"));
    ASSERT_TRUE(p->Save());
    EXPECT_FALSE(p->IsModified());

    // Each kind of change: a station's setting, a site's name, the line, the description.
    const std::vector<std::function<void()>> edits = {
        [&] { ai->m_replyDelay = 40; },
        [&] { p->Sites()[0].Name = "b"; },
        [&] { p->Serial().BaudRate = 9600; },
        [&] { p->SetDescription("d"); },
    };
    // Each edit must show up in IsModified, and each Save must clear it again.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        EXPECT_TRUE(p->IsModified()) << "edit " << i;
        ASSERT_TRUE(p->Save());
        EXPECT_FALSE(p->IsModified()) << "edit " << i;
    }
    auto q = Open();
    ASSERT_TRUE(q->Load());
    EXPECT_FALSE(q->IsModified()) << "as loaded";
    AddStation(*q, 2, kModelDio32, "", "c");
    EXPECT_TRUE(q->IsModified());

    // A save that left a station out (its image could not be written) has not kept it.
    fs::create_directories(fs::path(m_folder) / "config" / "c.config");
    ASSERT_TRUE(q->Save());
    EXPECT_TRUE(q->IsModified());
}

namespace {

// Every file under `root` with its bytes, by path relative to it.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path());
    return files;
}

} // namespace

TEST_F(ProjectTest, BackupKeepsOneGenerationOfTheFilesOnDisk) {
    const fs::path folder = m_folder;
    const fs::path backup = folder / kBackupFolderName;
    auto p = NewProject();
    // With the project file gone, there is nothing on disk to back up, and no backup folder is
    // made.
    fs::remove(m_path);
    BackupResult nothing = BackUpProject(*p);
    EXPECT_EQ(nothing.outcome, BackupResult::kNothingToKeep) << "never saved";
    EXPECT_FALSE(fs::exists(backup));

    auto* ai = static_cast<CKelADData*>(AddStation(*p, 1, kModelAi12, "a", "a"));
    AddStation(*p, 2, kModelDio32, "b", "b");
    ASSERT_TRUE(p->Save());
    // The leftover .tmp file is absent from the expected backup below, so such files are not
    // copied.
    WriteFile(folder / "config" / "a.config.tmp", "leftover of a write");
    const std::string fileBefore = ReadFile(m_path);
    const std::string imageBefore = ReadFile(folder / "config" / "a.config");

    ai->m_replyDelay = 40;
    p->Sites()[1].Name = "renamed";
    // The backup is taken from the files on disk before saving, so it holds fileBefore and
    // imageBefore, not the edited state.
    SaveOverResult saved = SaveOverWithBackup(*p);
    ASSERT_EQ(saved.outcome, SaveOverResult::kSaved) << saved.backup.error;
    EXPECT_EQ(saved.backup.outcome, BackupResult::kKept);
    EXPECT_EQ(fs::u8path(saved.backup.folder), backup);
    const std::map<std::string, std::string> first = Tree(backup);
    EXPECT_EQ(first, (std::map<std::string, std::string>{
                         {"Line 1.kelproj", fileBefore},
                         {"config/a.config", imageBefore},
                         {"config/b.config", ReadFile(folder / "config" / "b.config")}}));
    EXPECT_NE(ReadFile(m_path), fileBefore) << "saved over";

    // The next backup replaces the whole generation: an image gone from config/ is gone from it.
    const std::string fileSecond = ReadFile(m_path);
    // The next backup lacks b.config, which shows that the old generation is replaced rather than
    // merged into.
    fs::remove(folder / "config" / "b.config");
    ai->m_replyDelay = 41;
    ASSERT_EQ(SaveOverWithBackup(*p).outcome, SaveOverResult::kSaved);
    const std::map<std::string, std::string> second = Tree(backup);
    EXPECT_EQ(second.count("config/b.config"), 0u);
    EXPECT_EQ(second.at("Line 1.kelproj"), fileSecond);
    // a.config now holds the image saved by the first SaveOverWithBackup, with m_replyDelay 40.
    EXPECT_NE(second.at("config/a.config"), imageBefore);

    // What it holds loads as the project it was.
    CProjMana old(nullptr, m_link);
    old.Init((backup / "Line 1.kelproj").u8string(), "", "");
    ASSERT_TRUE(old.Load());
    EXPECT_EQ(static_cast<CKelADData*>(old.Station(1))->m_replyDelay, 40);
}

TEST_F(ProjectTest, BackupTidiesWhatAnInterruptedOneLeft) {
    const fs::path folder = m_folder;
    auto p = NewProject();
    AddStation(*p, 1, kModelAi12, "a", "a");
    ASSERT_TRUE(p->Save());
    // A crash while building, and one between moving the previous generation aside and putting
    // the new one in place.
    WriteFile(folder / "Backup.new" / "half.kelproj", "half");
    fs::create_directories(folder / "Backup.old");
    WriteFile(folder / "Backup.old" / "Line 1.kelproj", "previous");
    ASSERT_EQ(BackUpProject(*p).outcome, BackupResult::kKept);
    EXPECT_FALSE(fs::exists(folder / "Backup.new"));
    EXPECT_FALSE(fs::exists(folder / "Backup.old"));
    EXPECT_EQ(Tree(folder / "Backup"),
              (std::map<std::string, std::string>{
                  {"Line 1.kelproj", ReadFile(m_path)},
                  {"config/a.config", ReadFile(folder / "config" / "a.config")}}));
}

TEST_F(ProjectTest, FailedBackupKeepsTheSaveFromHappening) {
    auto p = NewProject();
    auto* ai = static_cast<CKelADData*>(AddStation(*p, 1, kModelAi12, "a", "a"));
    ASSERT_TRUE(p->Save());
    const std::string before = ReadFile(m_path);
    // Where the backup folder would go is a file: it cannot be made.
    const fs::path blocker = m_root / "not a folder";
    WriteFile(blocker, "x");
    // The backup folder goes inside the project folder, and here that folder is a file, so
    // creating the backup fails.
    p->Init(m_path, "", blocker.u8string());
    ai->m_replyDelay = 40;
    const SaveOverResult result = SaveOverWithBackup(*p);
    EXPECT_EQ(result.outcome, SaveOverResult::kBackupFailed);
    EXPECT_EQ(result.backup.outcome, BackupResult::kFailed);
    EXPECT_FALSE(result.backup.error.empty());
    // A failed backup stops the save, so the file keeps its old bytes and the project stays
    // modified.
    EXPECT_EQ(ReadFile(m_path), before);
    EXPECT_TRUE(p->IsModified());
}
