#pragma once
// A record of the values of one key of the per-user store, read and written as a whole.
//
// A derived record lists its values once, in ExchangeValues, which reads them all, writes them all,
// or puts the defaults into the record without touching the store. Reading falls back to the
// default value by value: a missing key gives all defaults, a missing or unreadable value its own.
// Nothing is written except by Save.

#include <cstdint>
#include <string>

namespace kel {

class UserStore;

class CRegSettings {
public:
    // `key` is the key's name below the program's branch ("Users", "Settings"). The store is not
    // owned and must outlive the record.
    CRegSettings(UserStore* store, std::string key);
    virtual ~CRegSettings() = default;
    CRegSettings(const CRegSettings&) = delete;
    CRegSettings& operator=(const CRegSettings&) = delete;

    // Creates the key if needed and writes every value. Returns the store's result code (0 =
    // success); on failure the record keeps its values in memory only.
    int Save();
    // Reads every value. When the key cannot be opened the record takes its defaults and the open
    // error is returned.
    int Load();

    const std::string& KeyName() const { return m_strKey; }

protected:
    // `key` is the store with the key open, or null when there is no key to read (then `reset` is
    // set). Returns the first error that ends the exchange, else 0.
    virtual int ExchangeValues(UserStore* key, bool save, bool reset) = 0;
    // Called before the values are written; a non-zero result cancels the write and is returned
    // by Save.
    virtual int BeforeWrite() { return 0; }
    // Called after the values were read.
    virtual void AfterRead() {}

    // One string value: written as it is, or read into `field` (up to its first NUL). Returns the
    // store's result code; on a failed read `field` is unchanged.
    int ExchangeString(UserStore* key, bool save, const char* name, std::string& field);
    int ExchangeDword(UserStore* key, bool save, const char* name, std::uint32_t& field);

private:
    UserStore* m_pStore;
    std::string m_strKey;
};

} // namespace kel
