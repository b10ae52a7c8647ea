#pragma once
// The Users key: the role recorded by the last password store, and the stored password of each of
// the three roles.
//
// A stored password is an Argon2id string, or in settings written by older versions the Base64
// text of the password. A new record holds the defaults: role 0 and, for every role, the default
// password (a build setting) in the old Base64 form, which costs nothing to make. Saving replaces
// every value still in the old form by a hash first, so the store never receives a password in
// clear or Base64 form; if that hashing fails, nothing is written.

#include "settings/CRegSettings.h"

namespace kel {

enum UserRoleIndex : int {
    kRoleAdministrator = 0,
    kRoleOperator = 1,
    kRoleMonitor = 2,
};

class CKelUsers : public CRegSettings {
public:
    static constexpr const char* kKey = "Users";

    explicit CKelUsers(UserStore* store, std::string key = kKey);

    // The stored value for a role: 1 Operator, 2 Monitor, any other index Administrator.
    std::string& PasswordSlot(int role);
    const std::string& PasswordSlot(int role) const;

    // The stored form of the default password, as a new record holds it.
    static std::string DefaultStoredPassword();

    std::uint32_t m_nUserRole = 0;  // UserRole
    std::string m_strAdministrator; // Administrator
    std::string m_strOperator;      // Operator
    std::string m_strMonitor;       // Monitor

protected:
    int ExchangeValues(UserStore* key, bool save, bool reset) override;
    // Hashes every value still in the old Base64 form.
    int BeforeWrite() override;

private:
    void SetDefaults();
};

} // namespace kel
