/*
 * Gives the run's language document. A --lang path must load, or the call fails with a line on
 * err. Otherwise the system's user-interface language picks the start language from the Languages
 * folder.
 */
#include "CliLanguage.h"

#include "i18n/LanguageFile.h"
#include "i18n/StartLanguage.h"
#include "platform/SystemLanguage.h"

#include <tinyxml2.h>

namespace kel {

bool OpenCliLanguage(const std::string& langFile, std::unique_ptr<tinyxml2::XMLDocument>& document,
                     std::ostream& err) {
    if (!langFile.empty()) {
        document = PieLang::LoadLanguageFile(std::filesystem::u8path(langFile));
        if (!document) {
            err << "kelbridge-cli: " << langFile << ": not a readable language file\n";
            return false;
        }
        return true;
    }
    PieLang::StartLanguage start = PieLang::LoadStartLanguage(
        SystemUiLanguage(), PieLang::ChooseLanguagesFolder(PieLang::ExecutableDirectory(),
                                                           PieLang::InstalledLanguagesDirectory()));
    // An unusable file still returns true: the run goes on with the built-in texts that the
    // message names.
    if (!start.unusableFile.empty())
        err << "kelbridge-cli: " << start.unusableFile.u8string()
            << " cannot be read; the built-in (Chinese) texts are used\n";
    document = std::move(start.document);
    return true;
}

} // namespace kel
