/*
 * Reads language files and their attribute texts without trusting them: numbers are scanned like
 * %d, lists split on semicolons, names compared ignoring ASCII case, and files parsed with
 * tinyxml2 only after a check that they are regular files. ListLanguageCandidates and
 * ChooseLanguagesFolder decide where such files come from; their file system queries pass an
 * error_code, so failures give empty results instead of exceptions.
 */
#include "i18n/LanguageFile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kel {
namespace PieLang {

namespace fs = std::filesystem;

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsRegularFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

} // namespace

int ReadNumber(const char* text) {
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits accumulate only while value is at most INT_MAX+1, so a long digit run cannot
        // overflow long long; "99999999999" clamps to INT_MAX, and "-2147483648" gives exactly
        // INT_MIN.
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::vector<std::string> SplitEntryList(std::string_view list) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // Text after the last semicolon is never pushed, so a list with no semicolon gives no entries.
    for (std::size_t semicolon = list.find(';'); semicolon != std::string_view::npos;
         semicolon = list.find(';', start)) {
        entries.emplace_back(list.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    return entries;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 4 keeps the NUL in the set; the literal alone would end before it.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::unique_ptr<tinyxml2::XMLDocument> ParseLanguageBytes(std::string_view bytes) {
    auto doc = std::make_unique<tinyxml2::XMLDocument>();
    if (doc->Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    return doc;
}

std::unique_ptr<tinyxml2::XMLDocument> LoadLanguageFile(const fs::path& file) {
    // Only regular files: a pipe or a device in the folder must not block or feed the reader.
    if (!IsRegularFile(file))
        return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only badbit on the input rejects the file here; whatever was read, even nothing, goes to the
    // parser to judge.
    if (in.bad())
        return nullptr;
    return ParseLanguageBytes(bytes.str());
}

bool ReadLanguageHeaderFile(const fs::path& file, LanguageHeader& header) {
    const auto doc = LoadLanguageFile(file);
    if (!doc)
        return false;
    // The root's name is not checked here, though PieLocalizer::Attach requires XmlLocalization,
    // so a header can be read from a file Attach finds nothing in.
    const tinyxml2::XMLElement* root = doc->FirstChildElement();
    const tinyxml2::XMLElement* lang = root ? root->FirstChildElement("LocalLang") : nullptr;
    if (!lang)
        return false;
    const char* name = lang->Attribute("Name");
    const char* fileName = lang->Attribute("FileName");
    header.name = name ? name : "";
    header.fileName = fileName ? fileName : "";
    return true;
}

std::vector<fs::path> ListLanguageCandidates(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return files;
    // An increment error ends the listing with the files found so far.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        if (IsRegularFile(it->path()))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.filename().string();
        const std::string y = b.filename().string();
        const auto less = [](char p, char q) { return LowerAscii(p) < LowerAscii(q); };
        if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), less))
            return true;
        if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), less))
            return false;
        // Names equal apart from case fall back to byte order, so "a.xml" and "A.xml" always sort
        // the same way.
        return x < y;
    });
    return files;
}

fs::path InstalledLanguagesDirectory() {
    // Returned unchecked; ChooseLanguagesFolder tests whether it exists.
    return fs::path(KEL_INSTALLED_LANGUAGES_DIR);
}

fs::path ChooseLanguagesFolder(const fs::path& programDir, const fs::path& installedDir) {
    std::error_code ec;
    // An empty programDir makes this a relative "Languages", looked up from the current directory.
    const fs::path beside = programDir / "Languages";
    if (fs::is_directory(beside, ec))
        return beside;
    if (!installedDir.empty() && fs::is_directory(installedDir, ec))
        return installedDir;
    return beside;
}

} // namespace PieLang
} // namespace kel
