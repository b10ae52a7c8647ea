// The record writer of the command line: the text table exactly, and CSV and JSON read back by
// a standard parser (python3's csv and json modules) to show that quoting and escaping hold for
// awkward values.

#include "workflow/OutputFormat.h"
#include "workflow/StationTexts.h"

#include "LinkTestSupport.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

using namespace kel;
using kel::test::RunProgram;
using kel::test::TempDir;

namespace {

TEST(OutputFormat, TextIsAnAlignedTableWithoutControlCharacters) {
    std::ostringstream out;
    {
        // The writer is scoped so it is destroyed before out.str() is read. The first row's
        // padding depends on the longer model name in the second row, so the table can only be
        // complete once every record is known.
        RecordWriter w(out, OutputFormat::kText, {"station", "model", "firmware", "note"});
        w.Write({7, "KX-AI12", 259, "ok"});
        // A default OutputValue is an empty value and shows as "-". The newline and the escape
        // byte each become "?", so no control character reaches a terminal.
        w.Write({19, "KX-DIO32", OutputValue(), "line\nbreak\x1b[31m"});
    }
    // Each column is as wide as its widest cell plus two spaces. "model" is padded to 8 for
    // "KX-DIO32". Numbers are right-aligned, text is left-aligned, and the last column gets no
    // padding.
    EXPECT_EQ(out.str(), "station  model     firmware  note\n"
                         "      7  KX-AI12        259  ok\n"
                         "     19  KX-DIO32         -  line?break?[31m\n");

    // Unlike CSV, the text table writes nothing without records, not even its header.
    std::ostringstream none;
    { RecordWriter w(none, OutputFormat::kText, {"station"}); }
    EXPECT_EQ(none.str(), "") << "no records, no table";

    OutputFormat f = OutputFormat::kText;
    EXPECT_TRUE(ParseOutputFormat("json", f));
    EXPECT_EQ(f, OutputFormat::kJson);
    // Format names are matched case-sensitively, so "JSON" is refused.
    EXPECT_FALSE(ParseOutputFormat("JSON", f));
    EXPECT_FALSE(ParseOutputFormat("xml", f));
}

#ifdef KEL_PYTHON3_PATH
// Writes the same awkward records in both formats; returns the CSV and JSON text.
std::pair<std::string, std::string> AwkwardRecords() {
    std::ostringstream csv, json;
    // Each writer is destroyed at the end of its iteration, so both streams are complete before
    // they are returned.
    for (auto* out : {&csv, &json}) {
        RecordWriter w(*out, out == &csv ? OutputFormat::kCsv : OutputFormat::kJson,
                       {"id", "text", "number"});
        w.Write({1, "a,b", 7});
        w.Write({2, "say \"hi\"", -5});
        w.Write({3, "two\r\nlines", 0.1});
        w.Write({4, "\xe6\x97\xa5\xe6\x9c\xac", 65535u}); // two CJK characters
        // CSV prefixes the leading "=" with an apostrophe and JSON keeps it as it is. The empty
        // value becomes an empty CSV field and an absent JSON key.
        w.Write({5, "=SUM(A1)", OutputValue()});
        // NaN is treated like the empty value. The JSON file is read strictly as UTF-8, so the
        // JSON writer itself must turn the invalid byte into U+FFFD. The CSV file is read with
        // errors='replace'.
        w.Write({6, "bad \xff byte", std::nan("")});
        // In CSV, 1e21 comes back as the text "1e+21". The control byte and the tab survive both
        // formats.
        w.Write({7, "ctl\x01\t", 1e21});
    }
    return {csv.str(), json.str()};
}
#endif

TEST(OutputFormat, CsvAndJsonReadBackWithAStandardParser) {
#ifndef KEL_PYTHON3_PATH
    GTEST_SKIP() << "no python3 to read the output back";
#else
    const auto [csv, json] = AwkwardRecords();
    // The header "id,text,number" is 14 characters, plus CRLF makes 16.
    EXPECT_EQ(csv.substr(0, 16), "id,text,number\r\n");
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    // Seven records give seven lines, because JSON has no header line.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 7) << "one object per line";
    // Nothing is left out of JSON, not written as null; CSV keeps the empty field.
    EXPECT_EQ(json.find("null"), std::string::npos) << json;

    TempDir dir;
    // Binary mode keeps the CRLF endings and the raw bytes exactly as written.
    std::ofstream(dir / "out.csv", std::ios::binary) << csv;
    std::ofstream(dir / "out.json", std::ios::binary) << json;
    // The script prints two lines: the CSV rows, then each JSON object's keys in order with their
    // Python type names, so integers and floats are told apart. With strict=True, bad CSV quoting
    // raises, and the nonzero exit fails the assertion below.
    const std::string script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='replace') as f:
    print(json.dumps(list(csv.reader(f, strict=True))))
objects = []
with open(sys.argv[2], encoding='utf-8') as f:
    for line in f:
        objects.append([[k, type(v).__name__, v] for k, v in json.loads(line).items()])
print(json.dumps(objects))
)";
    const auto r = RunProgram(
        {KEL_PYTHON3_PATH, "-c", script, (dir / "out.csv").string(), (dir / "out.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string csvBack, jsonBack;
    std::getline(lines, csvBack);
    std::getline(lines, jsonBack);
    EXPECT_EQ(csvBack,
              R"j([["id", "text", "number"], ["1", "a,b", "7"], ["2", "say \"hi\"", "-5"], )j"
              R"j(["3", "two\r\nlines", "0.1"], ["4", "\u65e5\u672c", "65535"], )j"
              R"j(["5", "'=SUM(A1)", ""], ["6", "bad \ufffd byte", ""], )j"
              R"j(["7", "ctl\u0001\t", "1e+21"]])j");
    // Records 5 and 6 have no "number" key, and the keys follow the column order.
    EXPECT_EQ(
        jsonBack,
        R"j([[["id", "int", 1], ["text", "str", "a,b"], ["number", "int", 7]], )j"
        R"j([["id", "int", 2], ["text", "str", "say \"hi\""], ["number", "int", -5]], )j"
        R"j([["id", "int", 3], ["text", "str", "two\r\nlines"], ["number", "float", 0.1]], )j"
        R"j([["id", "int", 4], ["text", "str", "\u65e5\u672c"], ["number", "int", 65535]], )j"
        R"j([["id", "int", 5], ["text", "str", "=SUM(A1)"]], )j"
        R"j([["id", "int", 6], ["text", "str", "bad \ufffd byte"]], )j"
        R"j([["id", "int", 7], ["text", "str", "ctl\u0001\t"], ["number", "float", 1e+21]]])j");
#endif
}

// Records carry the moment with the zone it was written in: ISO 8601 local time, milliseconds,
// the offset from UTC, daylight saving time and half-hour zones included.
TEST(OutputFormat, TimesAreLocalWithTheirOffsetFromUtc) {
#ifdef _WIN32
    GTEST_SKIP() << "the zones below are set through TZ, as the C library of POSIX reads it";
#else
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv can overwrite the storage that getenv returned.
    const std::string before = saved ? saved : "";
    // 2026-01-15T12:00:00.250Z and 2026-07-15T12:00:00.007Z
    const std::int64_t winter = 1768478400250;
    const std::int64_t summer = 1784116800007;
    const struct {
        const char* tz;
        std::int64_t ms;
        const char* expected;
    } cases[] = {
        {"UTC0", winter, "2026-01-15T12:00:00.250+00:00"},
        {"CST-8", winter, "2026-01-15T20:00:00.250+08:00"},
        {"EST5EDT,M3.2.0,M11.1.0", winter, "2026-01-15T07:00:00.250-05:00"},
        {"EST5EDT,M3.2.0,M11.1.0", summer, "2026-07-15T08:00:00.007-04:00"},
        {"NPT-5:45", summer, "2026-07-15T17:45:00.007+05:45"},
        {"NST3:30", winter, "2026-01-15T08:30:00.250-03:30"},
        {"CST-8", 1767225599999, "2026-01-01T07:59:59.999+08:00"}, // across a year in UTC
    };
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // tzset makes the C library reread TZ before IsoTimeStamp converts the time.
        tzset();
        EXPECT_EQ(IsoTimeStamp(c.ms), c.expected) << c.tz;
    }
    // Restoring TZ and calling tzset again keeps the zone from leaking into later tests.
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

TEST(OutputFormat, CsvWithoutRecordsIsTheHeader) {
    std::ostringstream out;
    { RecordWriter w(out, OutputFormat::kCsv, {"station", "a \"quoted\" name"}); }
    // CSV always writes its header. A name containing quotes is quoted, with each inner quote
    // doubled.
    EXPECT_EQ(out.str(), "station,\"a \"\"quoted\"\" name\"\r\n");
    std::ostringstream json;
    { RecordWriter w(json, OutputFormat::kJson, {"station"}); }
    // JSON, like text, writes nothing without records.
    EXPECT_EQ(json.str(), "");
}

} // namespace
