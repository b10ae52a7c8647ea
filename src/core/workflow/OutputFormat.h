#pragma once
// Records for scripts and reports: the command line's `--format text|csv|json` and the program's
// recordings of monitored values. The writer names its columns once and writes one record per
// item (a module, a station, a value, a monitor pass).
//
//  text  an aligned table for people: a header line of the column names, then one line per
//        record; columns two spaces apart, numbers right-aligned, nothing shown as "-". Control
//        characters are shown as '?', so text from outside (a project, the line) cannot move the
//        terminal's cursor. The table is printed when flushed (Flush, the destructor), aligned
//        over the records written since the last flush; the header goes with the first flush
//        that has records. Nothing is printed for no records.
//  csv   RFC 4180: one header line, then one line per record at once, lines ending CR LF; a
//        field holding a comma, a quote, CR or LF is quoted with its quotes doubled. A text field
//        that begins with = + - @ or a tab gets a leading ' so a spreadsheet shows it instead of
//        running it as a formula (numbers are written as they are). Nothing is an empty field.
//  json  one object per record and line, at once, keys in column order: text as JSON strings
//        (bytes that are not UTF-8 become U+FFFD), numbers as numbers; nothing is left out, so
//        a record holds the keys it has values for (a monitor record the values of its
//        station's model), not nulls for the others.
//
// Real numbers are written in the shortest form that reads back as the same value; a value that
// is not finite is nothing. Times are given as text, IsoTimeStamp's ISO 8601 with the zone's
// offset, in every format.

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace kel {

enum class OutputFormat { kText, kCsv, kJson };

// "text", "csv" or "json"; false for anything else.
bool ParseOutputFormat(const std::string& name, OutputFormat& format);

// Text as a JSON string with its quotes, as the json format writes it (bytes that are not UTF-8
// become U+FFFD, control characters escaped).
std::string JsonString(const std::string& text);

// One field of a record: text, a whole or real number, or nothing.
class OutputValue {
public:
    enum Kind { kNothing, kText, kInteger, kReal };

    OutputValue() = default; // nothing
    OutputValue(const char* text) : m_kind(text ? kText : kNothing), m_text(text ? text : "") {}
    OutputValue(std::string text) : m_kind(kText), m_text(std::move(text)) {}
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    OutputValue(T number) : m_kind(kInteger), m_integer(static_cast<long long>(number)) {}
    OutputValue(double number);
    OutputValue(bool) = delete; // say what it means: a text or a number

    Kind GetKind() const { return m_kind; }
    // The value as text, without any quoting: "" for nothing.
    std::string Plain() const;

private:
    Kind m_kind = kNothing;
    std::string m_text;
    long long m_integer = 0;
    double m_real = 0;
};

class RecordWriter {
public:
    // Without `header`, CSV has no header line (rows appended to a file that has one).
    RecordWriter(std::ostream& out, OutputFormat format, std::vector<std::string> columns,
                 bool header = true);
    ~RecordWriter(); // flushes
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // One record, a value per column in the columns' order; missing values are nothing, values
    // beyond the columns are dropped.
    void Write(std::vector<OutputValue> values);
    // Prints what text mode holds and flushes the stream.
    void Flush();

private:
    void WriteCsv(const std::vector<OutputValue>& values);
    void WriteJson(const std::vector<OutputValue>& values);

    std::ostream& m_out;
    OutputFormat m_format;
    std::vector<std::string> m_columns;
    bool m_headerDone = false;
    std::vector<std::vector<OutputValue>> m_pending; // text rows until the next flush
};

} // namespace kel
