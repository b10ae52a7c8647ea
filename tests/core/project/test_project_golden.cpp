// Project files are the same bytes on every system: the Linux and the Windows build both save the
// project below and compare it with the files under golden/, and both load the golden files and
// save them back unchanged. The project lives in a folder whose name is outside any ANSI code
// page, so a path taken through the code page on Windows fails here.
//
// After an intended change of the file format, KEL_UPDATE_GOLDEN=1 rewrites golden/ from this
// build instead of comparing.

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "project/CProjMana.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace kel;
namespace fs = std::filesystem;

namespace {

// Reads in binary so the comparisons with golden/ are byte for byte.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ConfigData names of the four stations saved below. Each needs a matching image in
// golden/config.
const char* const kImages[] = {"c12", "c3", "c31", "c7"};

class ProjectGoldenTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("kelgold-" + std::to_string(std::random_device()()));
        ASSERT_TRUE(fs::create_directory(m_root));
        // u8path reads the literal as UTF-8 on every system instead of through a narrow code page.
        m_folder = m_root / fs::u8path("Anlage Süd 中文");
        fs::create_directories(m_folder);
        m_file = m_folder / fs::u8path("Anlage Süd 中文.kelproj");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Found from this source file's location, so golden/ sits beside the test source and not in
    // the build folder.
    static fs::path Golden() { return fs::u8path(__FILE__).parent_path() / "golden"; }
    static bool Updating() {
        // Only the exact value "1" turns on rewriting.
        const char* v = std::getenv("KEL_UPDATE_GOLDEN");
        return v && std::string(v) == "1";
    }

    std::unique_ptr<CProjMana> NewProject(const std::string& description) {
        auto p = std::make_unique<CProjMana>(nullptr, m_link);
        p->Init(m_file.u8string(), description, m_folder.u8string());
        EXPECT_TRUE(p->CreateProjectFiles());
        return p;
    }

    // The saved files against golden/ (or golden/ rewritten from them).
    void CompareWithGolden() {
        // Compares the project file and each named image. When updating, it copies them into
        // golden/ instead.
        std::vector<std::pair<fs::path, fs::path>> pairs = {{m_file, Golden() / "project.kelproj"}};
        for (const char* name : kImages)
            pairs.push_back({m_folder / "config" / (std::string(name) + ".config"),
                             Golden() / "config" / (std::string(name) + ".config")});
        for (const auto& [saved, golden] : pairs) {
            ASSERT_TRUE(fs::exists(saved)) << saved.u8string();
            if (Updating()) {
                fs::create_directories(golden.parent_path());
                fs::copy_file(saved, golden, fs::copy_options::overwrite_existing);
                continue;
            }
            ASSERT_TRUE(fs::exists(golden)) << golden.u8string();
            EXPECT_EQ(ReadBytes(saved), ReadBytes(golden)) << golden.filename().u8string();
        }
    }

    NullLinkCalls m_link;
    fs::path m_root;
    fs::path m_folder;
    fs::path m_file;
};

} // namespace

TEST_F(ProjectGoldenTest, SavedProjectIsTheGoldenBytes) {
    auto p = NewProject("Pumpwerk <Nord> & \"Süd\"\nzweite Zeile 中文");
    p->Serial().Port = 12;
    p->Serial().SetMode(SerialSettings::kModeAscii);
    p->Serial().Parity = 2;
    p->Serial().StopBit = 2;
    p->Serial().BaudRate = 57600;

    // Each station gets MonData equal to its config name plus "m".
    auto add = [&](int num, std::uint16_t model, const std::string& name, const char* config) {
        auto obj = CreateStationData(model);
        obj->m_nModel = model;
        obj->m_nStation = static_cast<std::uint16_t>(num);
        CQorDataBase* raw = obj.get();
        p->Stations()[num] = std::move(obj);
        p->Sites().push_back({num, name, config, std::string(config) + "m"});
        return raw;
    };
    auto* aio = static_cast<CKelADData*>(add(12, kModelAio24, "Tank <A> & B", "c12"));
    aio->m_group[0].Fill(2, 16, -200, 32000);
    aio->m_group[2].digitalMax[4] = -1234;
    aio->m_replyDelay = 9;
    auto* io = static_cast<CKelIOData*>(add(3, kModelDio32, "Ventile 中文", "c3"));
    io->m_yConfig[0] = 1;
    io->m_yConfig[15] = 1;
    io->m_filter = 3;
    // A station with an empty name is also part of the golden file.
    add(31, kModelAi12, "", "c31");
    auto* ai24 = static_cast<CKelADData*>(add(7, kModelAi24, "Halle 7 \xE2\x80\x94 Öfen", "c7"));
    ai24->m_group[1].Fill(4, 64, 0, 4095);
    ASSERT_TRUE(p->Save());

    CompareWithGolden();
}

TEST_F(ProjectGoldenTest, GoldenProjectLoadsAndSavesUnchanged) {
    // While golden/ is being rewritten, comparing against it would check nothing stable.
    if (Updating())
        GTEST_SKIP() << "golden files are being rewritten";
    fs::create_directories(m_folder / "config");
    fs::copy_file(Golden() / "project.kelproj", m_file);
    for (const char* name : kImages)
        fs::copy_file(Golden() / "config" / (std::string(name) + ".config"),
                      m_folder / "config" / (std::string(name) + ".config"));

    CProjMana p(nullptr, m_link);
    p.Init(m_file.u8string(), "", "");
    ASSERT_TRUE(p.Load());
    EXPECT_EQ(p.GetName(), "Anlage Süd 中文");
    EXPECT_EQ(p.GetDescription(), "Pumpwerk <Nord> & \"Süd\"\nzweite Zeile 中文");
    EXPECT_EQ(p.Serial().Port, 12);
    EXPECT_EQ(p.Serial().BaudRate, 57600);
    ASSERT_EQ(p.Sites().size(), 4u);
    EXPECT_EQ(p.Sites()[1].Name, "Ventile 中文");
    auto* aio = dynamic_cast<CKelADData*>(p.Station(12));
    ASSERT_NE(aio, nullptr);
    EXPECT_EQ(aio->m_group[2].digitalMax[4], -1234);
    // This value comes from the Fill call in the saving test, so it checks that the image's
    // contents load.
    EXPECT_EQ(aio->m_group[0].zeroValue[11], -200);

    // Saving again must reproduce the golden project file and images exactly.
    ASSERT_TRUE(p.Save());
    CompareWithGolden();
}
