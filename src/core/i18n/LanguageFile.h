#pragma once
// Language files: reading their header and their numbers and lists, finding the Languages folder,
// parsing a file or the built-in default.
//
// A language file is outside input. Everything here tolerates any content: a file that does not
// parse is simply not a language file, a missing element or attribute yields nothing.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

namespace kel {
namespace PieLang {

// A number attribute, read the way a C "%d" scan reads it: leading white space, an optional sign
// and the digits that follow; no digits (or no text) gives 0. Values beyond int are clamped.
int ReadNumber(const char* text);

// The entries of a combo-box list: each entry is followed by a semicolon; text after the last
// semicolon is not an entry, and two semicolons in a row give an empty entry. "A;;B;" gives
// "A", "", "B"; "A;B" gives "A".
std::vector<std::string> SplitEntryList(std::string_view list);

// Language names compare without regard to the case of ASCII letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// A file name without any folder part: not empty, not "." or "..", no "/" or "\", no ":" (a drive)
// and no NUL. Only such names are taken from a language file's FileName.
bool IsPlainFileName(std::string_view name);

struct LanguageHeader {
    std::string name;     // LocalLang Name (UTF-8), possibly empty
    std::string fileName; // LocalLang FileName (UTF-8), possibly empty
};

// Parses the file and reads Name and FileName of the first child element LocalLang of its first
// element, whatever that element's name. False when the file is not a regular file, does not
// parse, or has no such LocalLang.
bool ReadLanguageHeaderFile(const std::filesystem::path& file, LanguageHeader& header);

// The parsed document, or null when the file is not a regular file or does not parse.
std::unique_ptr<tinyxml2::XMLDocument> LoadLanguageFile(const std::filesystem::path& file);
// The parsed document from bytes in memory, or null when they do not parse.
std::unique_ptr<tinyxml2::XMLDocument> ParseLanguageBytes(std::string_view bytes);

// The built-in default language file (resources/lang/DefLang.xml), byte for byte.
std::string_view BuiltinLanguageBytes();

// The candidate files of a Languages folder: every regular file (whatever its extension), sorted by
// name with ASCII case ignored, so the order does not depend on the file system. Folders and
// special files are left out; a missing or unreadable folder gives none.
std::vector<std::filesystem::path> ListLanguageCandidates(const std::filesystem::path& folder);

// Folder of the running executable; empty if it cannot be found.
std::filesystem::path ExecutableDirectory();
// The Languages folder of the installed program's data (<datadir>/kelbridge/Languages).
std::filesystem::path InstalledLanguagesDirectory();
// The Languages folder to use: the one beside the executable when it exists, else the installed
// one when that exists, else the one beside the executable (which then yields no files).
std::filesystem::path ChooseLanguagesFolder(const std::filesystem::path& programDir,
                                            const std::filesystem::path& installedDir);

} // namespace PieLang
} // namespace kel
