// Recording monitored values: rows that a standard CSV parser reads back with the right columns,
// appending to an earlier recording, and a file that cannot be written ending the recording.

#include "workflow/MonitorRecorder.h"

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "workflow/StationEdits.h"

#include "LinkTestSupport.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <fstream>

using namespace kel;
using kel::test::RunProgram;
using kel::test::TempDir;

namespace {

struct Texts {
    Texts() : doc(PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes())) {
        loc.Attach(doc.get());
    }
    std::unique_ptr<tinyxml2::XMLDocument> doc;
    PieLang::PieLocalizer loc;
};

// The recording as python3's csv module reads it: the header, then the given columns of each row
// joined by '|'.
std::vector<std::string> ReadBack(const TempDir& dir, const std::string& file,
                                  const std::vector<std::string>& keys) {
    const auto script = dir / "read.py";
    // utf-8-sig: the file begins with a byte-order mark, as spreadsheet programs want it.
    std::ofstream(script) << "import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', "
                             "newline='')))\n"
                             "print(','.join(rows[0]))\n"
                             "for r in csv.DictReader(open(sys.argv[1], encoding='utf-8-sig', "
                             "newline='')):\n"
                             "    print('|'.join(r[k] for k in sys.argv[2:]))\n";
    std::vector<std::string> args = {"/usr/bin/python3", script.string(), file};
    args.insert(args.end(), keys.begin(), keys.end());
    const auto r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

TEST(MonitorRecorder, ThreePassesReadBackWithTheirColumns) {
    TempDir dir;
    Texts t;
    auto ai = MakeStation(kModelAi24, 3);
    auto dio = MakeStation(kModelDio32, 5);
    auto* analog = static_cast<CKelADData*>(ai.get());
    auto* digital = static_cast<CKelIOData*>(dio.get());
    const std::string file = (dir / "rec.csv").string();

    MonitorRecorder rec;
    std::string error;
    ASSERT_TRUE(rec.Start(file, {kModelAi24, kModelDio32}, error)) << error;
    for (int pass = 0; pass < 3; ++pass) {
        analog->m_extCur[11] = static_cast<std::int16_t>(100 + pass); // CH24.cur
        analog->m_status = pass == 2 ? 5 : 0;
        digital->m_xState[8] = pass % 2; // X10
        ASSERT_TRUE(rec.Record(analog, "Tank, north", t.loc, error)) << error;
        ASSERT_TRUE(rec.Record(digital, "阀门", t.loc, error)) << error;
    }
    EXPECT_EQ(rec.Rows(), 6);
    // Every row is in the file as soon as it is recorded.
    const auto lines = ReadBack(
        dir, file, {"station", "name", "model", "CH24.cur", "X10", "status", "status_texts"});
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("time,station,name,model,CH1.avg,CH1.cur,", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(",X0,"), std::string::npos);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 26), ",status,status_texts,error");
    const std::string texts =
        t.loc.GetTipString("ad-conv-failed") + "; " + t.loc.GetTipString("dev-ntc-noaccess");
    EXPECT_EQ(lines[1], "3|Tank, north|KX-AI24|100||0x0000|");
    EXPECT_EQ(lines[2], "5|阀门|KX-DIO32||0|0x0000|");
    EXPECT_EQ(lines[4], "5|阀门|KX-DIO32||1|0x0000|");
    EXPECT_EQ(lines[5], "3|Tank, north|KX-AI24|102||0x0005|" + texts);

    // A pass that failed: a row with the reason and no values, although the data object still
    // holds the last ones read.
    ASSERT_TRUE(rec.RecordFailure(analog, "Tank, north", "no reply", error)) << error;
    const auto failed =
        ReadBack(dir, file, {"station", "CH24.cur", "X10", "status", "status_texts", "error"});
    EXPECT_EQ(failed.back(), "3|||||no reply");
    EXPECT_EQ(failed[1], "3|100||0x0000||");

    // A second recording into the same file adds rows under the same header, and no second
    // byte-order mark.
    rec.Stop();
    ASSERT_TRUE(rec.Start(file, {kModelAi24, kModelDio32}, error)) << error;
    ASSERT_TRUE(rec.Record(digital, "阀门", t.loc, error));
    rec.Stop();
    EXPECT_EQ(ReadBack(dir, file, {"station"}).size(), 9u);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBFtime,station,", 0), 0u);
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 1), std::string::npos);
}

#ifdef __linux__
TEST(MonitorRecorder, AFileThatCannotBeWrittenEndsTheRecording) {
    Texts t;
    auto ai = MakeStation(kModelAi12, 1);
    MonitorRecorder rec;
    std::string error;
    // A full disk: every write fails.
    ASSERT_TRUE(rec.Start("/dev/full", {kModelAi12}, error)) << error;
    EXPECT_FALSE(rec.Record(ai.get(), "", t.loc, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(rec.IsRecording());
    EXPECT_FALSE(rec.Record(ai.get(), "", t.loc, error));

    TempDir dir;
    EXPECT_FALSE(rec.Start((dir / "no-such-folder" / "rec.csv").string(), {kModelAi12}, error));
    EXPECT_FALSE(error.empty());
}
#endif

} // namespace
