/*
 * Holds the Users record: a role number and one stored password per role, set to defaults at
 * construction and on reset. Reading replaces each missing value by its own default. Saving first
 * turns every Legacy password into a hash through PasswordHash, then writes the role and the three
 * passwords in order.
 */
#include "settings/CKelUsers.h"

#include "data/CBase64Coder.h"
#include "platform/UserStore.h"
#include "settings/DefaultPassword.h"
#include "settings/PasswordHash.h"

namespace kel {

CKelUsers::CKelUsers(UserStore* store, std::string key) : CRegSettings(store, std::move(key)) {
    SetDefaults();
}

// Base64 of the build's default bytes, which Classify takes as Legacy, so BeforeWrite hashes it at
// the first save.
std::string CKelUsers::DefaultStoredPassword() {
    CBase64Coder coder;
    coder.Encode(kDefaultPasswordBytes, kDefaultPasswordLength);
    return std::string(coder.GetText(), coder.GetTextLength());
}

void CKelUsers::SetDefaults() {
    m_nUserRole = 0;
    m_strAdministrator = m_strOperator = m_strMonitor = DefaultStoredPassword();
}

std::string& CKelUsers::PasswordSlot(int role) {
    switch (role) {
    case kRoleOperator:
        return m_strOperator;
    case kRoleMonitor:
        return m_strMonitor;
    default:
        return m_strAdministrator;
    }
}

const std::string& CKelUsers::PasswordSlot(int role) const {
    // Shares the non-const mapping; that overload only picks a member, so nothing is changed
    // through the cast.
    return const_cast<CKelUsers*>(this)->PasswordSlot(role);
}

int CKelUsers::BeforeWrite() {
    for (std::string* slot : {&m_strAdministrator, &m_strOperator, &m_strMonitor}) {
        if (PasswordHash::Classify(*slot) != PasswordHash::Form::Legacy)
            continue;
        std::string password;
        std::string hashed;
        // Classify has just decoded this same value successfully, so this decode succeeds too; the
        // clear password is wiped before ok is tested, so it is cleared on failure as well.
        PasswordHash::DecodeLegacy(*slot, password);
        const bool ok = PasswordHash::Hash(password, hashed);
        PasswordHash::Wipe(password);
        // Slots hashed earlier in this loop keep their hash in memory.
        if (!ok)
            return kStoreWriteFailed;
        *slot = hashed;
    }
    return 0;
}

int CKelUsers::ExchangeValues(UserStore* key, bool save, bool reset) {
    if (reset) {
        SetDefaults();
        return 0;
    }
    if (save) {
        if (const int rc = BeforeWrite())
            return rc;
        // Writes stop at the first failure; values already written stay in the store.
        if (const int rc = ExchangeDword(key, true, "UserRole", m_nUserRole))
            return rc;
        if (const int rc = ExchangeString(key, true, "Administrator", m_strAdministrator))
            return rc;
        if (const int rc = ExchangeString(key, true, "Operator", m_strOperator))
            return rc;
        return ExchangeString(key, true, "Monitor", m_strMonitor);
    }
    if (ExchangeDword(key, false, "UserRole", m_nUserRole) != 0)
        m_nUserRole = 0;
    if (ExchangeString(key, false, "Administrator", m_strAdministrator) != 0)
        m_strAdministrator = DefaultStoredPassword();
    if (ExchangeString(key, false, "Operator", m_strOperator) != 0)
        m_strOperator = DefaultStoredPassword();
    // Only Monitor's code is returned, so Load reports success even when an earlier value fell
    // back to its default.
    const int rc = ExchangeString(key, false, "Monitor", m_strMonitor);
    if (rc != 0)
        m_strMonitor = DefaultStoredPassword();
    AfterRead();
    return rc;
}

} // namespace kel
