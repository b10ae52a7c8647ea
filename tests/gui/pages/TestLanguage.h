#pragma once
// A localizer over the built-in Chinese language file or the English one from resources/lang,
// for page and view tests.

#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"

#include <QString>
#include <tinyxml2.h>

#include <memory>
#include <string>

namespace kel {

class TestLanguage {
public:
    explicit TestLanguage(bool english = false) {
        m_doc = english ? PieLang::LoadLanguageFile(KEL_SOURCE_DIR "/resources/lang/English.xml")
                        : PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
        m_loc.Attach(m_doc.get());
    }
    const PieLang::PieLocalizer& Loc() const { return m_loc; }
    QString Tip(const char* key) const { return QString::fromStdString(m_loc.GetTipString(key)); }
    QString Spe(const char* key) const { return QString::fromStdString(m_loc.GetSpeString(key)); }

private:
    std::unique_ptr<tinyxml2::XMLDocument> m_doc;
    PieLang::PieLocalizer m_loc;
};

} // namespace kel
