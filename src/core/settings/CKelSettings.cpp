/*
 * Moves the Settings record's Language and RecentProjPath strings between memory and the store
 * through the base class's string exchange. It keeps m_languageStored in step with whether a
 * Language value exists.
 */
#include "settings/CKelSettings.h"

namespace kel {

CKelSettings::CKelSettings(UserStore* store, std::string key)
    : CRegSettings(store, std::move(key)) {}

int CKelSettings::ExchangeValues(UserStore* key, bool save, bool reset) {
    if (reset) {
        m_strLanguage = kDefaultLanguage;
        m_languageStored = false;
        m_strRecentProjPath.clear();
        return 0;
    }
    if (save) {
        if (const int rc = BeforeWrite())
            return rc;
        if (const int rc = ExchangeString(key, true, "Language", m_strLanguage))
            return rc;
        // Set only once Language is written; a later failure on RecentProjPath still leaves it
        // true.
        m_languageStored = true;
        return ExchangeString(key, true, "RecentProjPath", m_strRecentProjPath);
    }
    // Any failed read counts as no Language, and the default name replaces whatever the record
    // held before.
    m_languageStored = ExchangeString(key, false, "Language", m_strLanguage) == 0;
    if (!m_languageStored)
        m_strLanguage = kDefaultLanguage;
    const int rc = ExchangeString(key, false, "RecentProjPath", m_strRecentProjPath);
    if (rc != 0)
        m_strRecentProjPath.clear();
    AfterRead();
    return rc;
}

} // namespace kel
