/*
 * Keeps the per-user store as one text document that each call reads and parses whole from the
 * file, into a vector of keys each holding its values. Readers work on that fresh copy; every
 * change goes through Modify, which holds m_mutex across read, change and write, so two changes
 * made through one object never overwrite each other. Format writes only what Parse reads back,
 * and Parse merges repeated sections and values. Every lookup uses SameName, so names differing
 * only in ASCII letter case reach the same key or value.
 */
#include "platform/IniUserStore.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kel {

namespace {

// Lengths must match first, then bytes compare after folding only A to Z, so "Users" matches
// "USERS" while non-ASCII bytes must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Each byte becomes itself, a doubled backslash, or a four-character \xHH with upper-case digits,
// so reserve is only a lower bound. For example, "a=b" gives "a\x3Db", since '=' is 0x3D: 0x3D >>
// 4 is 3 and 0x3D & 15 is 13, which is 'D'.
std::string Escape(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        // Without the unsigned cast, bytes above 0x7F would be negative where char is signed and
        // would test below 0x20, so UTF-8 would be escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']' || c == ';' ||
                   c == '#') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Both letter cases are accepted, so hand-edited lower-case escapes read as well as the upper case
// Escape writes; -1 marks any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// False on a malformed escape.
bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // After a backslash only a second backslash or x plus two hex digits is valid. A trailing
        // backslash, a cut-off "\x4" (which fails the i + 3 check) or "\q" rejects the whole
        // string.
        if (i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
                   HexDigit(s[i + 3]) >= 0) {
            // "\x3D" gives 3 * 16 + 13 = 61, which is '='. Adding 3 here and 1 in the loop skips
            // all four characters.
            out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Returns the first match by linear scan; the pointer is into the vector and dangles after any
// push_back or erase on doc.
IniUserStore::Key* FindKey(IniUserStore::Document& doc, const std::string& name) {
    for (auto& k : doc)
        if (SameName(k.name, name))
            return &k;
    return nullptr;
}

IniUserStore::Value* FindValue(IniUserStore::Key& key, const std::string& name) {
    for (auto& v : key.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

// An existing key is returned with its stored spelling; a new one keeps the spelling given. The
// push_back may move every key, so pointers taken earlier must not be used afterwards.
IniUserStore::Key& EnsureKey(IniUserStore::Document& doc, const std::string& name) {
    if (auto* k = FindKey(doc, name))
        return *k;
    doc.push_back({name, {}});
    return doc.back();
}

// A match is replaced whole, name spelling and type included, but keeps its position; new values
// go to the end.
void PutValue(IniUserStore::Key& key, IniUserStore::Value value) {
    if (auto* v = FindValue(key, value.name))
        *v = std::move(value);
    else
        key.values.push_back(std::move(value));
}

// Splits at the first '='. Escape writes '=' in names as \x3D, so the first raw '=' is the
// separator, and eq == 0 rejects an empty name.
bool ParseValueLine(const std::string& line, IniUserStore::Value& value) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    if (!Unescape(line.substr(0, eq), value.name) || value.name.empty())
        return false;
    const std::string rest = line.substr(eq + 1);
    // rfind with position 0 only tests for the prefix.
    if (rest.rfind("sz:", 0) == 0) {
        value.isDword = false;
        return Unescape(rest.substr(3), value.text);
    }
    if (rest.rfind("dword:", 0) == 0) {
        const std::string digits = rest.substr(6);
        // One to eight hex digits always fit 32 bits: "dword:FFFFFFFF" gives 4294967295, while
        // nine digits are refused.
        if (digits.empty() || digits.size() > 8)
            return false;
        std::uint32_t v = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        value.isDword = true;
        value.dword = v;
        return true;
    }
    // Any other type prefix drops the line.
    return false;
}

} // namespace

// Codes not listed, success included only as kStoreOk, get the generic text.
const char* StoreResultName(int code) {
    switch (code) {
    case kStoreOk:
        return "ok";
    case kStoreKeyMissing:
        return "key missing";
    case kStoreValueMissing:
        return "value missing";
    case kStoreWriteFailed:
        return "write failed";
    case kStoreWrongType:
        return "wrong value type";
    case kStoreBadName:
        return "bad key name";
    default:
        return "unknown store error";
    }
}

IniUserStore::IniUserStore(std::filesystem::path file) : m_file(std::move(file)) {}

// XDG_CONFIG_HOME counts only when absolute; with HOME unset or empty the path becomes ./.config,
// relative to the current directory.
std::filesystem::path IniUserStore::DefaultPath() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".config";
    }
    return base / "Halvex" / "Kelbridge.conf";
}

// Comment markers count only in the first column. A line such as " ;x" goes to ParseValueLine and,
// lacking a valid '=' form, is dropped.
IniUserStore::Document IniUserStore::Parse(const std::string& text) {
    Document doc;
    Key* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // On a last line without '\n', end equals the size, so pos passes it and the loop stops.
        pos = end + 1;
        // Strips one '\r', so files with CRLF line ends parse the same as LF files.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            std::string name;
            // "[Users]" gives substr(1, 5), which is "Users"; "[]" unescapes to an empty name and
            // is refused.
            if (line.size() >= 2 && line.back() == ']' &&
                Unescape(line.substr(1, line.size() - 2), name) && !name.empty()) {
                current = &EnsureKey(doc, name);
            } else {
                // A damaged section header: its values cannot be placed, so skip them.
                current = nullptr;
            }
            continue;
        }
        Value value;
        // Values above the first header, or under a damaged one, have no current key and are
        // dropped.
        if (current && ParseValueLine(line, value))
            PutValue(*current, std::move(value));
    }
    return doc;
}

std::string IniUserStore::Format(const Document& doc) {
    std::ostringstream out;
    out << "; Kelbridge per-user settings, written by the program.\n";
    for (const auto& key : doc) {
        out << '\n' << '[' << Escape(key.name) << "]\n";
        for (const auto& v : key.values) {
            out << Escape(v.name) << '=';
            if (v.isDword) {
                char buf[16];
                // %08X always gives exactly eight digits, within ParseValueLine's limit. "dword:"
                // plus eight digits plus the NUL is 15 bytes, which fits buf.
                std::snprintf(buf, sizeof buf, "dword:%08X", v.dword);
                out << buf;
            } else {
                out << "sz:" << Escape(v.text);
            }
            out << '\n';
        }
    }
    return out.str();
}

// A missing or unreadable file reads as an empty document, so the first write creates it. Binary
// mode leaves any '\r' for Parse to strip.
IniUserStore::Document IniUserStore::Read() const {
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

bool IniUserStore::Write(const Document& doc) const {
    return WriteFileAtomically(m_file, Format(doc), /*ownerOnly=*/true);
}

// The caller must not already hold m_mutex, since std::mutex is not recursive. A change that
// returns anything but kStoreOk leaves the file untouched.
template <typename Fn> int IniUserStore::Modify(Fn&& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Document doc = Read();
    const int rc = change(doc);
    if (rc != kStoreOk)
        return rc;
    return Write(doc) ? kStoreOk : kStoreWriteFailed;
}

// The existence check skips the write when the key is already there. Its block ends to release the
// lock before Modify takes it again; if another thread adds the key in between, EnsureKey finds it
// and no duplicate appears.
int IniUserStore::CreateKey(const std::string& key) {
    if (key.empty())
        return kStoreBadName;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Document doc = Read();
        if (FindKey(doc, key))
            return kStoreOk;
    }
    return Modify([&](Document& doc) {
        EnsureKey(doc, key);
        return kStoreOk;
    });
}

int IniUserStore::OpenKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Document doc = Read();
    return FindKey(doc, key) ? kStoreOk : kStoreKeyMissing;
}

// A parsed document holds no empty or repeated key names, so an empty name reports
// kStoreKeyMissing and at most one key goes, with all its values.
int IniUserStore::DeleteKey(const std::string& key) {
    return Modify([&](Document& doc) {
        auto it = std::find_if(doc.begin(), doc.end(),
                               [&](const Key& k) { return SameName(k.name, key); });
        if (it == doc.end())
            return int(kStoreKeyMissing);
        doc.erase(it);
        return int(kStoreOk);
    });
}

// Checks run key, value, then type; a dword reports kStoreWrongType rather than being converted,
// and value is untouched on any failure.
int IniUserStore::ReadString(const std::string& key, const std::string& name,
                             std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Document doc = Read();
    Key* k = FindKey(doc, key);
    if (!k)
        return kStoreKeyMissing;
    Value* v = FindValue(*k, name);
    if (!v)
        return kStoreValueMissing;
    if (v->isDword)
        return kStoreWrongType;
    value = v->text;
    return kStoreOk;
}

int IniUserStore::ReadDword(const std::string& key, const std::string& name,
                            std::uint32_t& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Document doc = Read();
    Key* k = FindKey(doc, key);
    if (!k)
        return kStoreKeyMissing;
    Value* v = FindValue(*k, name);
    if (!v)
        return kStoreValueMissing;
    if (!v->isDword)
        return kStoreWrongType;
    value = v->dword;
    return kStoreOk;
}

// Empty names are refused before the file is touched, since Parse would drop them on the next
// read.
int IniUserStore::WriteString(const std::string& key, const std::string& name,
                              const std::string& value) {
    if (key.empty() || name.empty())
        return kStoreBadName;
    return Modify([&](Document& doc) {
        // Creates the key if needed and replaces a dword of the same name with the string.
        PutValue(EnsureKey(doc, key), Value{name, false, value, 0});
        return kStoreOk;
    });
}

int IniUserStore::WriteDword(const std::string& key, const std::string& name,
                             std::uint32_t value) {
    if (key.empty() || name.empty())
        return kStoreBadName;
    return Modify([&](Document& doc) {
        PutValue(EnsureKey(doc, key), Value{name, true, {}, value});
        return kStoreOk;
    });
}

int IniUserStore::DeleteValue(const std::string& key, const std::string& name) {
    return Modify([&](Document& doc) {
        Key* k = FindKey(doc, key);
        if (!k)
            return int(kStoreKeyMissing);
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const Value& v) { return SameName(v.name, name); });
        if (it == k->values.end())
            return int(kStoreValueMissing);
        k->values.erase(it);
        return int(kStoreOk);
    });
}

// Names come in file order with their stored spelling; the vector is cleared only once the key is
// found.
int IniUserStore::ListValues(const std::string& key, std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Document doc = Read();
    Key* k = FindKey(doc, key);
    if (!k)
        return kStoreKeyMissing;
    names.clear();
    for (const auto& v : k->values)
        names.push_back(v.name);
    return kStoreOk;
}

} // namespace kel
