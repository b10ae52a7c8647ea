#pragma once
// The language a program speaks before anyone has chosen one: the built-in (Chinese) texts on a
// system whose user-interface language is Chinese, the English language file on any other. The
// desktop program makes this choice at its first start and stores it (CAppContext); the command
// line, which stores nothing, makes it on every run. A chosen language (Preferences, --lang)
// always wins over it.

#include <filesystem>
#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
}

namespace kel {
namespace PieLang {

// The English language file's name in a Languages folder.
constexpr const char* kEnglishLanguageFile = "English.xml";

// Whether a system whose user-interface language is `systemLanguage` (a locale name as
// SystemUiLanguage gives it, empty for the C locale) starts in the built-in texts.
bool StartsInBuiltinLanguage(const std::string& systemLanguage);

struct StartLanguage {
    std::unique_ptr<tinyxml2::XMLDocument> document; // null only if the built-in file is broken
    // The English file that should have been used and could not be (missing, unreadable, not a
    // language file): the built-in texts stand in. Empty otherwise.
    std::filesystem::path unusableFile;
};

// The texts for a system whose user-interface language is `systemLanguage`: the built-in ones, or
// English.xml of `languagesDir` (ChooseLanguagesFolder), falling back to the built-in ones when
// that file cannot be used.
StartLanguage LoadStartLanguage(const std::string& systemLanguage,
                                const std::filesystem::path& languagesDir);

} // namespace PieLang
} // namespace kel
