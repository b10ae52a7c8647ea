/*
 * Picks the starting texts: a system whose language is not Chinese tries English.xml in the
 * Languages folder, and the built-in texts are parsed when the system is Chinese or that file
 * cannot be loaded.
 */
#include "i18n/StartLanguage.h"

#include "i18n/LanguageFile.h"
#include "platform/SystemLanguage.h"

#include <tinyxml2.h>

namespace kel {
namespace PieLang {

bool StartsInBuiltinLanguage(const std::string& systemLanguage) {
    return IsChineseLocale(systemLanguage);
}

StartLanguage LoadStartLanguage(const std::string& systemLanguage,
                                const std::filesystem::path& languagesDir) {
    StartLanguage start;
    if (!StartsInBuiltinLanguage(systemLanguage)) {
        const std::filesystem::path file = languagesDir / kEnglishLanguageFile;
        start.document = LoadLanguageFile(file);
        if (start.document)
            return start;
        // Kept so the caller can name the file that failed while the built-in texts stand in.
        start.unusableFile = file;
    }
    start.document = ParseLanguageBytes(BuiltinLanguageBytes());
    return start;
}

} // namespace PieLang
} // namespace kel
