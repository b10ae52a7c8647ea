/*
 * Parses the --format name and writes records in that format. CSV and text rows are comma-joined
 * fields quoted by CsvField. JSON rows are one object per line built with JsonString. RecordWriter
 * keeps the columns, writes the CSV header when constructed and flushes after each record.
 */
#include "OutputFormat.h"

#include <cstdio>

namespace kel {

bool ParseOutputFormat(const std::string& name, OutputFormat& format) {
    if (name == "text")
        format = OutputFormat::kText;
    else if (name == "csv")
        format = OutputFormat::kCsv;
    else if (name == "json")
        format = OutputFormat::kJson;
    else
        return false;
    return true;
}

// Returned unchanged unless it holds a comma, quote, CR or LF; otherwise it is wrapped in quotes
// with each quote doubled, e.g. a"b becomes "a""b".
std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string JsonString(const std::string& value) {
    std::string out = "\"";
    for (unsigned char c : value) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c); // UTF-8 passes through as it is
            }
        }
    }
    return out + '"';
}

RecordWriter::RecordWriter(std::ostream& out, OutputFormat format, std::vector<Column> columns)
    : m_out(out), m_format(format), m_columns(std::move(columns)) {
    // Text and JSON have no header row.
    if (m_format != OutputFormat::kCsv)
        return;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        m_out << (i ? "," : "") << CsvField(m_columns[i].name);
    m_out << "\r\n";
    m_out.flush();
}

void RecordWriter::Write(const std::vector<std::string>& values) {
    // Fewer values than columns are padded with empty cells; values past the last column are
    // ignored.
    auto value = [&](std::size_t i) { return i < values.size() ? values[i] : std::string(); };
    if (m_format == OutputFormat::kJson) {
        m_out << '{';
        bool first = true;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const std::string v = value(i);
            // A number column's value is written unquoted as given; an empty one is left out, so a
            // key may be missing from the object.
            if (m_columns[i].number && v.empty())
                continue;
            m_out << (first ? "" : ",") << JsonString(m_columns[i].name) << ':'
                  << (m_columns[i].number ? v : JsonString(v));
            first = false;
        }
        m_out << "}\n";
    } else {
        // Text uses the same comma-joined, quoted fields as CSV, ending with LF instead of CR LF.
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            m_out << (i ? "," : "") << CsvField(value(i));
        m_out << (m_format == OutputFormat::kCsv ? "\r\n" : "\n");
    }
    m_out.flush();
}

} // namespace kel
