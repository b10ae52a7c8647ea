/*
 * Holds the store and key name and runs the derived record's ExchangeValues in one of its three
 * modes: Save creates the key and writes, and Load opens it and then reads or resets.
 */
#include "settings/CRegSettings.h"

#include "platform/UserStore.h"

namespace kel {

CRegSettings::CRegSettings(UserStore* store, std::string key)
    : m_pStore(store), m_strKey(std::move(key)) {}

int CRegSettings::Save() {
    // Without a store, neither BeforeWrite nor any write runs.
    if (!m_pStore)
        return kStoreWriteFailed;
    const int rc = m_pStore->CreateKey(m_strKey);
    if (rc != kStoreOk)
        return rc;
    return ExchangeValues(m_pStore, /*save=*/true, /*reset=*/false);
}

int CRegSettings::Load() {
    const int rc = m_pStore ? m_pStore->OpenKey(m_strKey) : int(kStoreKeyMissing);
    if (rc != kStoreOk) {
        // The reset's result is ignored: the open code is what the caller sees.
        ExchangeValues(nullptr, /*save=*/false, /*reset=*/true);
        return rc;
    }
    return ExchangeValues(m_pStore, /*save=*/false, /*reset=*/false);
}

int CRegSettings::ExchangeString(UserStore* key, bool save, const char* name, std::string& field) {
    if (!key)
        return kStoreKeyMissing;
    if (save)
        return key->WriteString(m_strKey, name, field);
    std::string value;
    const int rc = key->ReadString(m_strKey, name, value);
    if (rc == kStoreOk)
        field = value.substr(0, value.find('\0'));
    return rc;
}

int CRegSettings::ExchangeDword(UserStore* key, bool save, const char* name, std::uint32_t& field) {
    if (!key)
        return kStoreKeyMissing;
    if (save)
        return key->WriteDword(m_strKey, name, field);
    std::uint32_t value = 0;
    const int rc = key->ReadDword(m_strKey, name, value);
    if (rc == kStoreOk)
        field = value;
    return rc;
}

} // namespace kel
