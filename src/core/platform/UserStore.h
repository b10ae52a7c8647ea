#pragma once
// The per-user store: the program's branch of the current user's registry on Windows
// (HKEY_CURRENT_USER\Software\Halvex\Kelbridge), an INI-style file elsewhere
// ($XDG_CONFIG_HOME/Halvex/Kelbridge.conf). Keys are names below the branch ("Users",
// "Settings", "Recent File List", "SettingsBcg", "Ports"); each holds named string and 32-bit
// values.
//
// Every operation returns a StoreResult code, 0 on success, like the registry calls it stands
// in for. Every call reads the backing store afresh and every change is written at once, the file
// atomically (temporary file in the same folder, flushed, renamed), so an interrupted write
// leaves the previous file intact. Safe to call from several threads of one process.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

enum StoreResult : int {
    kStoreOk = 0,
    kStoreKeyMissing = 2,   // the key does not exist
    kStoreValueMissing = 3, // the key exists, the value does not
    kStoreWriteFailed = 4,  // the change could not be written; the store is as it was
    kStoreWrongType = 5,    // the value exists with the other type
    kStoreBadName = 6,      // an empty key name
};

// Name of a StoreResult for messages and tests.
const char* StoreResultName(int code);

class UserStore {
public:
    virtual ~UserStore() = default;

    // Creates the key if it does not exist.
    virtual int CreateKey(const std::string& key) = 0;
    // kStoreOk when the key exists, kStoreKeyMissing otherwise.
    virtual int OpenKey(const std::string& key) = 0;
    // Removes the key with all its values.
    virtual int DeleteKey(const std::string& key) = 0;

    virtual int ReadString(const std::string& key, const std::string& name, std::string& value) = 0;
    virtual int ReadDword(const std::string& key, const std::string& name,
                          std::uint32_t& value) = 0;
    // Writing a value creates its key when needed.
    virtual int WriteString(const std::string& key, const std::string& name,
                            const std::string& value) = 0;
    virtual int WriteDword(const std::string& key, const std::string& name,
                           std::uint32_t value) = 0;
    virtual int DeleteValue(const std::string& key, const std::string& name) = 0;
    // Names of the values of a key in stored order; kStoreKeyMissing when there is no key.
    virtual int ListValues(const std::string& key, std::vector<std::string>& names) = 0;

    // The current user's store at its standard place.
    static std::unique_ptr<UserStore> OpenDefault();
};

} // namespace kel
