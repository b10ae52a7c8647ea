#pragma once
// The Settings key: the chosen interface language and the folder last used for a new project.

#include "settings/CRegSettings.h"

namespace kel {

class CKelSettings : public CRegSettings {
public:
    static constexpr const char* kKey = "Settings";
    static constexpr const char* kDefaultLanguage = "DefaultLanguage";

    explicit CKelSettings(UserStore* store, std::string key = kKey);

    std::string m_strLanguage = kDefaultLanguage; // Language: Name of the chosen language
    std::string m_strRecentProjPath;              // RecentProjPath: folder of the last new project
    // Whether the store holds a Language at all (read or written): a fresh install has none, and
    // its first start chooses one by the system's language.
    bool m_languageStored = false;

protected:
    int ExchangeValues(UserStore* key, bool save, bool reset) override;
};

} // namespace kel
