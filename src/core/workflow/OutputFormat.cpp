/*
 * Implements the three record formats. RecordWriter pads or trims each record to its columns,
 * writes CSV and JSON lines at once and flushes them, and holds text rows until Flush aligns them
 * into a table. An OutputValue's kind decides the quoting: CsvField guards against formulas and
 * quotes fields, JsonString escapes and replaces bytes that are not UTF-8, and TextCell masks
 * control characters. Utf8Length checks sequences for JsonString and DisplayWidth. m_headerDone is
 * shared between the CSV header and the text table's header.
 */
#include "workflow/OutputFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kel {

namespace {

// Length of the UTF-8 sequence that starts at s[i], 0 when the bytes there are not one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    unsigned min = 0;
    if (c < 0x80)
        return 1;
    // Lead bytes C0, C1 and F5 and up are rejected outright. C0 and C1 could only start overlong
    // two-byte forms, and F5 and up would go past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is not one.
    if (i + n > s.size())
        return 0;
    // The mask keeps the lead byte's payload bits: n = 2 gives 0x1F, n = 3 gives 0x0F and n = 4
    // gives 0x07.
    unsigned cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // This catches overlong forms, such as E0 80 80 decoding to 0 (below 0x800), and also UTF-16
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Characters a terminal shows, for padding: UTF-8 sequences count once.
std::size_t DisplayWidth(const std::string& s) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8Length(s, i);
        // Each valid sequence, and each stray byte, counts as one column.
        i += n ? n : 1;
        ++w;
    }
    return w;
}

// Control bytes are replaced one by one. Bytes of 0x80 and up are left alone, so UTF-8 text
// survives.
std::string TextCell(const OutputValue& v) {
    if (v.GetKind() == OutputValue::kNothing)
        return "-";
    std::string s = v.Plain();
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return s;
}

std::string CsvField(const OutputValue& v) {
    std::string s = v.Plain();
    if (v.GetKind() == OutputValue::kText && !s.empty() &&
        (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t'))
        s.insert(s.begin(), '\'');
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    // A field such as a"b is written as "a""b".
    std::string quoted = "\"";
    for (char c : s) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = Utf8Length(s, i);
        // Each bad byte becomes its own U+FFFD, and decoding resumes at the next byte.
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            // Valid multi-byte sequences are copied as they are, not escaped.
            out.append(s, i, n);
            i += n;
            continue;
        }
        ++i;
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
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

bool ParseOutputFormat(const std::string& name, OutputFormat& format) {
    // Only exact lowercase names match, and `format` is left unchanged when none does.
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

OutputValue::OutputValue(double number) {
    // NaN and infinities leave the kind as nothing, so they become an empty field, "-", or a
    // missing key.
    if (std::isfinite(number)) {
        m_kind = kReal;
        m_real = number;
    }
}

std::string OutputValue::Plain() const {
    switch (m_kind) {
    case kText:
        return m_text;
    case kInteger:
        return std::to_string(m_integer);
    case kReal: {
        char buf[64];
        // to_chars with no format gives the shortest text that reads back as the same double.
        const auto r = std::to_chars(buf, buf + sizeof(buf), m_real);
        return std::string(buf, r.ptr);
    }
    case kNothing:
        break;
    }
    return {};
}

RecordWriter::RecordWriter(std::ostream& out, OutputFormat format, std::vector<std::string> columns,
                           bool header)
    : m_out(out), m_format(format), m_columns(std::move(columns)),
      m_headerDone(format == OutputFormat::kCsv && !header) {}

RecordWriter::~RecordWriter() {
    Flush();
}

void RecordWriter::Write(std::vector<OutputValue> values) {
    // Short records are padded with nothing, and extra values are dropped.
    values.resize(m_columns.size());
    switch (m_format) {
    case OutputFormat::kText:
        m_pending.push_back(std::move(values));
        break;
    case OutputFormat::kCsv:
        WriteCsv(values);
        m_out.flush(); // a reader (a script, a crash) sees each record as it comes
        break;
    case OutputFormat::kJson:
        WriteJson(values);
        m_out.flush();
        break;
    }
}

void RecordWriter::WriteCsv(const std::vector<OutputValue>& values) {
    // The header is written just before the first row.
    if (!m_headerDone) {
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            m_out << (i ? "," : "") << CsvField(OutputValue(m_columns[i]));
        m_out << "\r\n";
        m_headerDone = true;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        m_out << (i ? "," : "") << CsvField(values[i]);
    m_out << "\r\n";
}

void RecordWriter::WriteJson(const std::vector<OutputValue>& values) {
    m_out << '{';
    bool first = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const OutputValue::Kind kind = values[i].GetKind();
        if (kind == OutputValue::kNothing)
            continue; // a value the record does not have is no key of it
        m_out << (first ? "" : ",") << JsonString(m_columns[i]) << ':';
        first = false;
        // Numbers go out unquoted. Non-finite reals never become kReal, so this is always a valid
        // JSON number.
        if (kind == OutputValue::kText)
            m_out << JsonString(values[i].Plain());
        else
            m_out << values[i].Plain();
    }
    m_out << "}\n";
}

void RecordWriter::Flush() {
    // A CSV writer that saw no rows writes its header here, which covers the destructor too.
    if (m_format == OutputFormat::kCsv && !m_headerDone) {
        // No records: the header alone, so a reader still learns the columns.
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            m_out << (i ? "," : "") << CsvField(OutputValue(m_columns[i]));
        m_out << "\r\n";
        m_headerDone = true;
    }
    // Text mode prints only when rows are pending, so no records print nothing.
    if (m_format == OutputFormat::kText && !m_pending.empty()) {
        std::vector<std::vector<std::string>> rows;
        // Only the first flush that has rows carries the header.
        if (!m_headerDone) {
            std::vector<std::string> header;
            for (const auto& c : m_columns)
                header.push_back(TextCell(OutputValue(c)));
            rows.push_back(header);
        }
        for (const auto& values : m_pending) {
            std::vector<std::string> row;
            for (const auto& v : values)
                row.push_back(TextCell(v));
            rows.push_back(row);
        }
        // Each column is as wide as the widest cell among the header and rows.
        std::vector<std::size_t> width(m_columns.size(), 0);
        for (const auto& row : rows)
            for (std::size_t i = 0; i < row.size(); ++i)
                width[i] = std::max(width[i], DisplayWidth(row[i]));
        // A column of numbers (some may be nothing) is right-aligned, its header too.
        std::vector<bool> numeric(m_columns.size(), false);
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            bool any = false, other = false;
            for (const auto& values : m_pending) {
                const auto kind = values[i].GetKind();
                any = any || kind == OutputValue::kInteger || kind == OutputValue::kReal;
                other = other || kind == OutputValue::kText;
            }
            // A column counts as numeric when it holds at least one number and no text; empty
            // cells do not decide it.
            numeric[i] = any && !other;
        }
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                // width[i] is at least this cell's width, so the subtraction cannot go below zero.
                const std::string pad(width[i] - DisplayWidth(row[i]), ' ');
                if (i)
                    line += "  ";
                if (numeric[i])
                    line += pad + row[i];
                else
                    line += row[i] + (i + 1 < row.size() ? pad : "");
            }
            m_out << line << '\n';
        }
        m_headerDone = true;
        // Clearing the rows means the next flush aligns only the rows written after this one.
        m_pending.clear();
    }
    m_out.flush();
}

} // namespace kel
