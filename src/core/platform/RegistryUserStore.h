#pragma once
// The per-user store on Windows: the current user's registry. A key "Users" is the registry key
// HKEY_CURRENT_USER\<branch>\Users; string values are REG_SZ written with their terminating zero
// (byte length 2 x characters + 2), 32-bit values REG_DWORD. Text is UTF-8 here and UTF-16 in the
// registry; every call goes through the wide-character registry functions, so no text passes
// through the ANSI code page.
//
// Compiled on Windows only (UserStore_win.cpp).
//
// Result codes: a key that cannot be opened for reading is kStoreKeyMissing; an absent value in
// an existing key kStoreValueMissing; any failure to create a key, set or delete a value is
// kStoreWriteFailed. A string read gives the text up to the first zero character, as the
// registry's readers do, so a zero inside a string does not survive a round trip. REG_SZ and
// REG_EXPAND_SZ (not expanded) read as strings, REG_DWORD as a 32-bit value; any other pairing
// is kStoreWrongType. Key and value names ignore case, as the registry does; ListValues gives the
// registry's own order of the values.
//
// The registry serialises its own calls, so the store needs no lock of its own.

#include "platform/UserStore.h"

namespace kel {

class RegistryUserStore : public UserStore {
public:
    // The program's branch below HKEY_CURRENT_USER.
    static constexpr const char* kDefaultBranch = "Software\\Halvex\\Kelbridge";

    // branch: path below HKEY_CURRENT_USER, backslash-separated; tests use a branch of their own.
    explicit RegistryUserStore(std::string branch = kDefaultBranch);

    int CreateKey(const std::string& key) override;
    int OpenKey(const std::string& key) override;
    int DeleteKey(const std::string& key) override;
    int ReadString(const std::string& key, const std::string& name, std::string& value) override;
    int ReadDword(const std::string& key, const std::string& name, std::uint32_t& value) override;
    int WriteString(const std::string& key, const std::string& name,
                    const std::string& value) override;
    int WriteDword(const std::string& key, const std::string& name, std::uint32_t value) override;
    int DeleteValue(const std::string& key, const std::string& name) override;
    int ListValues(const std::string& key, std::vector<std::string>& names) override;

    const std::string& Branch() const { return m_branch; }

private:
    std::string m_branch;
};

} // namespace kel
