// Project files the program cannot use: each is refused with the file, the line, the field, its
// value and what the program can use there, and loads nothing; a Type that disagrees with its
// image is told and leaves the project changed; what the program writes loads as it was.

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

using namespace kel;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

// The line (1 for the first) on which `part` first occurs in `text`.
int LineOf(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

class ProjectLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("kelload-" + std::to_string(std::random_device()()));
        fs::create_directories(m_root / "config");
        m_file = m_root / "line.kelproj";
        // Every line setting off its default, so that a value half taken from a refused file
        // shows.
        CProjMana p(nullptr, m_link);
        p.Init(m_file.u8string(), "bench", "");
        p.Serial().Port = 7;
        p.Serial().BaudRate = 57600;
        p.Serial().Parity = 2;
        p.Serial().StopBit = 2;
        p.Serial().SetMode(SerialSettings::kModeAscii);
        Add(p, 3, kModelAi12, "Tank");
        Add(p, 1, kModelDio32, "Valves");
        ASSERT_TRUE(p.Save());
        m_saved = ReadFile(m_file);

        m_english = PieLang::LoadLanguageFile(KEL_LANGUAGE_SOURCE_DIR "/English.xml");
        ASSERT_TRUE(m_english);
        m_loc.Attach(m_english.get());
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void Add(CProjMana& p, int num, std::uint16_t model, const std::string& name) {
        auto station = CreateStationData(model);
        station->m_nModel = model;
        station->m_nStation = static_cast<std::uint16_t>(num);
        p.Stations()[num] = std::move(station);
        p.Sites().push_back({num, name, "s" + std::to_string(num), "m" + std::to_string(num)});
    }
    // Writes an image for station `num` that says `model` and `station`, under the name s<num>.
    void WriteImage(int num, std::uint16_t model, int station) {
        auto object = CreateStationData(model);
        object->m_nModel = model;
        object->m_nStation = static_cast<std::uint16_t>(station);
        const auto image = object->SaveImage();
        WriteFile(m_root / "config" / ("s" + std::to_string(num) + ".config"),
                  std::string(image.begin(), image.end()));
    }
    std::unique_ptr<CProjMana> Open() {
        auto p = std::make_unique<CProjMana>(nullptr, m_link);
        p->Init(m_file.u8string(), "", "");
        return p;
    }
    // The saved file with the first `from` replaced by `to`.
    std::string Saved(const std::string& from, const std::string& to) const {
        std::string text = m_saved;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    }

    NullLinkCalls m_link;
    fs::path m_root;
    fs::path m_file;
    std::string m_saved;
    std::unique_ptr<tinyxml2::XMLDocument> m_english;
    PieLang::PieLocalizer m_loc;
};

const char* const kRates = "1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";
const char* const kModels = "100 (KX-DIO32), 200 (KX-AI12), 201 (KX-AI24), 202 (KX-AIO24)";

} // namespace

TEST_F(ProjectLoadTest, WhatTheProgramWritesLoadsAsItWas) {
    auto p = Open();
    ProjectLoadReport report;
    ASSERT_TRUE(p->Load(&report));
    EXPECT_FALSE(report.error);
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_TRUE(report.notices.empty());
    EXPECT_FALSE(p->IsModified());
    EXPECT_EQ(p->Serial().Port, 7);
    EXPECT_EQ(p->Serial().BaudRate, 57600);
    EXPECT_EQ(p->Serial().ByteSize, 7);
    ASSERT_EQ(p->Sites().size(), 2u);
    EXPECT_EQ(p->Sites()[0].Num, 3);
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(ReadFile(m_file), m_saved);

    // A line setting left out keeps its default, as files without one always loaded.
    WriteFile(m_file, Saved("<StopBit>2</StopBit>", ""));
    auto q = Open();
    ASSERT_TRUE(q->Load());
    EXPECT_EQ(q->Serial().StopBit, 0);
    EXPECT_EQ(q->Serial().Parity, 2);
}

TEST_F(ProjectLoadTest, AFileThatIsNoProjectIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        std::string bytes;
        ProjectLoadError::Kind kind;
        int line;
        std::string value;
        std::string text;
    };
    const Case cases[] = {
        {"a web page",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html><head><title>Pumps</title></head>"
         "<body><p>QorProj</p></body></html>\n",
         ProjectLoadError::kNotProject, 3, "html",
         "line.kelproj is not a Kelbridge project (its root element is <html>)"},
        {"another program's settings", "<Settings>\n<Port>3</Port>\n</Settings>",
         ProjectLoadError::kNotProject, 1, "Settings",
         "line.kelproj is not a Kelbridge project (its root element is <Settings>)"},
        {"not well-formed", "<QorProj>\n<Serial>\n<Port>3</Prot>\n</Serial>\n</QorProj>\n",
         ProjectLoadError::kNotXml, 3, "mismatched element",
         "line.kelproj, line 3: the file is not well-formed XML (mismatched element); it is not "
         "a Kelbridge project"},
        // Where the element left open begins.
        {"cut short", m_saved.substr(0, m_saved.find("<Station>")), ProjectLoadError::kNotXml,
         LineOf(m_saved, "<QorProj>"), "", ""},
        {"empty", "", ProjectLoadError::kNoElement, 0, "",
         "line.kelproj is not a Kelbridge project (it holds no XML element)"},
        {"a comment only", "<?xml version=\"1.0\"?>\n<!-- QorProj -->\n",
         ProjectLoadError::kNoElement, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(m_file, c.bytes);
        auto p = Open();
        ProjectLoadReport report;
        EXPECT_FALSE(p->Load(&report));
        EXPECT_EQ(report.error.kind, c.kind);
        EXPECT_EQ(report.error.file, "line.kelproj");
        if (c.kind != ProjectLoadError::kNoElement) {
            EXPECT_EQ(report.error.line, c.line);
        }
        if (!c.value.empty()) {
            EXPECT_EQ(report.error.value, c.value);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(ProjectLoadErrorText(report.error, m_loc), c.text);
        }
        EXPECT_TRUE(p->Sites().empty());
        EXPECT_TRUE(p->Stations().empty());
        EXPECT_EQ(p->Serial().Port, 1);
    }

    fs::remove(m_file);
    ProjectLoadReport report;
    EXPECT_FALSE(Open()->Load(&report));
    EXPECT_EQ(report.error.kind, ProjectLoadError::kCannotRead);
    EXPECT_EQ(ProjectLoadErrorText(report.error, m_loc), "line.kelproj cannot be read.");
}

TEST_F(ProjectLoadTest, AValueTheProgramCannotUseIsRefusedWithItsPlace) {
    // Images whose own number is the file's, so that only the number's range can refuse them.
    for (int n : {0, 32, 300})
        WriteImage(n, kModelAi12, n);
    struct Case {
        std::string from, to; // the saved file with `from` replaced by `to`
        ProjectField field;
        std::string value;
        std::string allowed;
    };
    const Case cases[] = {
        {"<Port>7</Port>", "<Port>COM5</Port>", ProjectField::kPort, "COM5", "1–256"},
        {"<Port>7</Port>", "<Port>0</Port>", ProjectField::kPort, "0", "1–256"},
        {"<Port>7</Port>", "<Port>257</Port>", ProjectField::kPort, "257", "1–256"},
        {"<Port>7</Port>", "<Port></Port>", ProjectField::kPort, "", "1–256"},
        {"<Port>7</Port>", "<Port>-1</Port>", ProjectField::kPort, "-1", "1–256"},
        {"<Port>7</Port>", "<Port>4294967297</Port>", ProjectField::kPort, "4294967297", "1–256"},
        {"<BaudRate>57600</BaudRate>", "<BaudRate>12345</BaudRate>", ProjectField::kBaudRate,
         "12345", kRates},
        {"<BaudRate>57600</BaudRate>", "<BaudRate>9600 baud</BaudRate>", ProjectField::kBaudRate,
         "9600 baud", kRates},
        {"<Parity>2</Parity>", "<Parity>7</Parity>", ProjectField::kParity, "7", "0, 1, 2"},
        {"<StopBit>2</StopBit>", "<StopBit>3</StopBit>", ProjectField::kStopBit, "3", "0, 1, 2"},
        {"<Mode>0</Mode>", "<Mode>2</Mode>", ProjectField::kMode, "2", "0, 1"},
        {"<ByteSize>7</ByteSize>", "<ByteSize>9</ByteSize>", ProjectField::kByteSize, "9", "4–8"},
        {"<ByteSize>7</ByteSize>", "<ByteSize>3</ByteSize>", ProjectField::kByteSize, "3", "4–8"},
        {"<Num>3</Num>\r\n            <Name>Tank</Name>\r\n            <Type>200</Type>\r\n"
         "            <ConfigData>s3</ConfigData>",
         "<Num>0</Num>\r\n            <Name>Tank</Name>\r\n            <Type>200</Type>\r\n"
         "            <ConfigData>s0</ConfigData>",
         ProjectField::kNum, "0", "1–31"},
        {"<Num>3</Num>\r\n            <Name>Tank</Name>\r\n            <Type>200</Type>\r\n"
         "            <ConfigData>s3</ConfigData>",
         "<Num>32</Num>\r\n            <Name>Tank</Name>\r\n            <Type>200</Type>\r\n"
         "            <ConfigData>s32</ConfigData>",
         ProjectField::kNum, "32", "1–31"},
        {"<Num>3</Num>\r\n            <Name>Tank</Name>\r\n            <Type>200</Type>\r\n"
         "            <ConfigData>s3</ConfigData>",
         "<Num>300</Num>\r\n            <Name>Tank</Name>\r\n            <Type>200</Type>\r\n"
         "            <ConfigData>s300</ConfigData>",
         ProjectField::kNum, "300", "1–31"},
        // The second station's: the first one and the line were read by then.
        {"<Num>1</Num>", "<Num>x1</Num>", ProjectField::kNum, "x1", "1–31"},
        {"<Type>200</Type>", "<Type>203</Type>", ProjectField::kType, "203", kModels},
        {"<Type>100</Type>", "<Type>KX-DIO32</Type>", ProjectField::kType, "KX-DIO32", kModels},
        {"<Type>100</Type>", "<Type>100\x1b[2J</Type>", ProjectField::kType, "100?[2J", kModels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string bytes = Saved(c.from, c.to);
        WriteFile(m_file, bytes);
        auto p = Open();
        ProjectLoadReport report;
        EXPECT_FALSE(p->Load(&report));
        const ProjectLoadError& e = report.error;
        EXPECT_EQ(e.kind, ProjectLoadError::kBadValue);
        EXPECT_EQ(e.field, c.field);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.allowed, c.allowed);
        const int line = LineOf(bytes, c.to);
        EXPECT_EQ(e.line, line);
        const std::string text = ProjectLoadErrorText(e, m_loc);
        for (const std::string& part :
             {"line.kelproj, line " + std::to_string(line) + ": ",
              std::string(ProjectFieldName(c.field)) + " '" + c.value + "'", "(" + c.allowed})
            EXPECT_NE(text.find(part), std::string::npos) << text << " lacks " << part;
        // Nothing of the file was taken: not the line, not the stations read before.
        EXPECT_TRUE(p->Sites().empty());
        EXPECT_TRUE(p->Stations().empty());
        EXPECT_EQ(p->Serial().Port, 1);
        EXPECT_EQ(p->Serial().BaudRate, 19200);
        EXPECT_EQ(p->Serial().Mode, SerialSettings::kModeRtu);
        EXPECT_EQ(p->GetDescription(), "");
        EXPECT_TRUE(report.skipped.empty());
    }

    WriteFile(m_file, Saved("<Port>7</Port>", "<Port>COM5</Port>"));
    ProjectLoadReport report;
    ASSERT_FALSE(Open()->Load(&report));
    EXPECT_EQ(ProjectLoadErrorText(report.error, m_loc),
              "line.kelproj, line 9: Port 'COM5' is not a COM number (1–256)");
    // The file is read, never written.
    EXPECT_EQ(ReadFile(m_file), Saved("<Port>7</Port>", "<Port>COM5</Port>"));

    // A station without a number or a model is refused at the station's line.
    for (const char* field : {"Num", "Type"}) {
        SCOPED_TRACE(field);
        const std::string element =
            std::string("<") + field + ">" + (field[0] == 'N' ? "1" : "100");
        const std::string bytes =
            Saved(element + "</" + field + ">", std::string("<!-- no ") + field + " -->");
        WriteFile(m_file, bytes);
        ASSERT_FALSE(Open()->Load(&report));
        EXPECT_EQ(report.error.kind, ProjectLoadError::kMissingValue);
        const int siteLine = LineOf(bytes, "<Num>3</Num>") + 6; // the second <Site>
        EXPECT_EQ(report.error.line, siteLine);
        EXPECT_EQ(ProjectLoadErrorText(report.error, m_loc),
                  "line.kelproj, line " + std::to_string(siteLine) + ": the station has no " +
                      field + " (" + (field[0] == 'N' ? "1–31" : kModels) + ")");
    }
}

TEST_F(ProjectLoadTest, ATypeThatDisagreesWithItsImageIsToldAndTheImageUsed) {
    WriteFile(m_file, Saved("<Type>200</Type>", "<Type>201</Type>"));
    auto p = Open();
    ProjectLoadReport report;
    ASSERT_TRUE(p->Load(&report));
    ASSERT_EQ(report.notices.size(), 1u);
    const ProjectLoadNotice& n = report.notices[0];
    EXPECT_EQ(n.station, 3);
    EXPECT_EQ(n.projectModel, kModelAi24);
    EXPECT_EQ(n.imageModel, kModelAi12);
    EXPECT_EQ(n.line, LineOf(ReadFile(m_file), "<Type>201</Type>"));
    EXPECT_EQ(ProjectLoadNoticeText(n, m_loc),
              "station 3: the project says KX-AI24, its image holds KX-AI12; the image is used");
    EXPECT_EQ(p->Station(3)->m_nModel, kModelAi12);
    EXPECT_EQ(p->Sites().size(), 2u);
    // The file still says otherwise: changed until saved, and saved as the image says.
    EXPECT_TRUE(p->IsModified());
    ASSERT_TRUE(p->Save());
    EXPECT_FALSE(p->IsModified());
    EXPECT_EQ(ReadFile(m_file), m_saved);
    ASSERT_TRUE(Open()->Load(&report));
    EXPECT_TRUE(report.notices.empty());

    // An image of the other class is still left out, as before.
    WriteFile(m_file, Saved("<Type>200</Type>", "<Type>100</Type>"));
    auto q = Open();
    ASSERT_TRUE(q->Load(&report));
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].reason, SkippedSite::kImageOfOtherClass);
    EXPECT_TRUE(report.notices.empty());
    EXPECT_EQ(q->Sites().size(), 1u);
}

TEST(ProjectLoadTexts, LongAndUnprintableTextsAreCutAndShownSafely) {
    EXPECT_EQ(PrintableFileText("COM5"), "COM5");
    EXPECT_EQ(PrintableFileText("\r\n  COM5 \t"), "COM5");
    EXPECT_EQ(PrintableFileText("a\tb\nc\x7f."), "a?b?c?.");
    const std::string cut =
        PrintableFileText(std::string(39, 'x') + "中文" + std::string(500, 'y'));
    EXPECT_EQ(cut, std::string(39, 'x') + "中\xE2\x80\xA6") << "cut after a whole character";
}
