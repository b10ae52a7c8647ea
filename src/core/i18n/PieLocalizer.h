#pragma once
// Answers every text query of the program from the loaded language document.
//
// Attach the document once after it is loaded; the localizer keeps a pointer into it (the
// document's LocalLang element) and does not own it, so the document must outlive every query.
// Queries walk the document afresh each time and return new UTF-8 strings; a missing section,
// element or attribute yields an empty text (or 0 from the Apply operations) and leaves the
// target's own texts in place. Used on the user-interface thread only.

#include "i18n/LocalizerTargets.h"

#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace kel {
namespace PieLang {

class PieLocalizer {
public:
    PieLocalizer() = default;
    virtual ~PieLocalizer() = default;
    PieLocalizer(const PieLocalizer&) = delete;
    PieLocalizer& operator=(const PieLocalizer&) = delete;

    // Finds XmlLocalization/LocalLang below the document; null, or a document without them,
    // leaves the localizer answering nothing.
    void Attach(const tinyxml2::XMLDocument* document);
    bool IsAttached() const { return m_pLocalLang != nullptr; }

    // Title and control texts of one dialog section (Dialog/<section>, found anywhere below
    // Dialog). 1 when the section was found, else 0. A null target only looks the section up.
    int ApplyDialog(IDialogTarget* target, const std::string& section) const;
    // Top-level entries (Menu/Main/Entries, by position) and commands (Menu/Main/Commands, by
    // command ID). 1 when Menu/Main/Entries was found, else 0 and nothing is renamed.
    int ApplyMainMenu(IMenuTarget* menu) const;
    // Commands of the station context menu (Menu/OneSite/Commands). 1 when Menu/OneSite was
    // found, else 0.
    int ApplySiteMenu(IMenuTarget* menu) const;

    std::string GetAppTitle() const;
    // The locale the file's texts are in, for the toolkit's own texts (standard buttons, file
    // dialogs): LocalLang's Locale attribute ("zh_CN", "en"); the built-in file, which has none, is
    // Chinese. Empty when the file does not say: the system's locale then.
    std::string GetLocaleName() const;
    // The first item with this ID decides; its empty Name gives an empty text.
    std::string GetCommandText(int commandId) const;
    std::string GetToolbarTip(int commandId) const;
    // Value of TipStrings/<key> or SpeStrings/<key>.
    std::string GetTipString(const std::string& key) const;
    std::string GetSpeString(const std::string& key) const;
    // Value of ExtStrings/<key>: the texts of features beyond the original program. A language
    // file without the section, or without the key, gives the built-in language file's text, so
    // an older translation still shows every new feature with words rather than blanks.
    std::string GetExtString(const std::string& key) const;

private:
    const tinyxml2::XMLElement* Child(const char* path0, const char* path1 = nullptr,
                                      const char* path2 = nullptr) const;
    std::string ValueOf(const char* group, const std::string& key) const;

    const tinyxml2::XMLElement* m_pLocalLang = nullptr;
};

} // namespace PieLang
} // namespace kel
