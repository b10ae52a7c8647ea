#pragma once
// The toolkit's own texts (Yes/No/OK/Cancel of message boxes, the file and folder dialogs) in the
// language of the program's language file rather than in English, from the toolkit's translation
// catalogues (Debian: qt6-translations-l10n): those in a "translations" folder beside the
// executable when there is one (a portable copy of the program), else the toolkit's own.
//
//   ToolkitTranslations toolkit;
//   toolkit.Install(localizer.GetLocaleName());   // "zh_CN", "en", or "" for the system's

#include <QString>

#include <memory>
#include <string>

class QTranslator;

namespace kel {

class ToolkitTranslations {
public:
    ToolkitTranslations();
    ~ToolkitTranslations();

    // Replaces the catalogue this object installed with the one for `locale` (empty: the system's
    // locale). False when there is none for it: the toolkit then speaks English, which is also
    // what an English language file wants.
    bool Install(const std::string& locale);
    void Remove();
    // The catalogue file in use, empty when none.
    QString File() const;

private:
    std::unique_ptr<QTranslator> m_translator;
    bool m_installed = false;
};

} // namespace kel
