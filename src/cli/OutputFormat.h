#pragma once
// Records for scripts: --format csv (RFC 4180: one header row, fields quoted when they hold a
// comma, a quote or a line break, quotes doubled, CR LF line ends) or --format json (one object
// per line, strings escaped, numbers as numbers). The text format is each command's own.

#include <ostream>
#include <string>
#include <vector>

namespace kel {

enum class OutputFormat { kText, kCsv, kJson };

// "text", "csv" or "json"; false for anything else.
bool ParseOutputFormat(const std::string& name, OutputFormat& format);

std::string CsvField(const std::string& value);
std::string JsonString(const std::string& value);

class RecordWriter {
public:
    struct Column {
        std::string name;
        bool number = false; // JSON: written as a number (an empty cell is left out)
    };

    // CSV writes the header row at once.
    RecordWriter(std::ostream& out, OutputFormat format, std::vector<Column> columns);

    // One record, a value per column ("" for none); flushed, so a reader sees it at once.
    void Write(const std::vector<std::string>& values);

private:
    std::ostream& m_out;
    OutputFormat m_format;
    std::vector<Column> m_columns;
};

} // namespace kel
