/*
 * Keeps the user store in the registry below HKEY_CURRENT_USER, with every key a subkey of the
 * branch path given at construction. Each operation opens its key through OpenForReading,
 * OpenForWriting or its own open call, and a KeyHandle closes it on return, so no key stays open
 * between calls. Text is UTF-8 on the interface and UTF-16 in the registry; Widen and Narrow
 * convert between them. Win32 codes map to StoreResult codes, keeping a missing key, a missing
 * value and a failed write apart.
 */
#include "platform/RegistryUserStore.h"

#include <windows.h>

#include <utility>

namespace kel {

namespace {

// Two passes: the first call sizes the result and the second fills it. An empty input returns
// early because the conversion call rejects a zero length.
std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                        nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

// Converts a counted UTF-16 run, so the caller decides where the text ends and no terminator is
// copied into the result.
std::string Narrow(const wchar_t* text, std::size_t length) {
    if (length == 0)
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &s[0], n, nullptr,
                          nullptr);
    return s;
}

// An open registry key, closed when it goes out of scope.
class KeyHandle {
public:
    KeyHandle() = default;
    // A handle left null by a failed open has nothing to close.
    ~KeyHandle() {
        if (m_key)
            ::RegCloseKey(m_key);
    }
    // Not copyable, so exactly one owner closes the key.
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;

    // Lets the registry open and create calls store the key straight into the handle, which then
    // owns it.
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The raw bytes and type of one value; a Win32 error code.
LONG QueryValue(HKEY key, const std::wstring& name, DWORD& type, std::wstring& data) {
    // Ask for the size, then read; a value that grows in between is asked for again.
    for (;;) {
        DWORD bytes = 0;
        LONG rc = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Room for an odd byte count and for a terminating zero the writer may have left out.
        data.assign(bytes / sizeof(wchar_t) + 2, L'\0');
        // The buffer size in bytes goes in; RegQueryValueExW overwrites it with the byte count it
        // actually stored.
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        rc = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(&data[0]), &got);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            return rc;
        // Rounds an odd byte count up. For example, 7 bytes become 4 wide characters, and the last
        // one holds the odd byte and a zero from the fill.
        data.resize((got + sizeof(wchar_t) - 1) / sizeof(wchar_t));
        return ERROR_SUCCESS;
    }
}

} // namespace

RegistryUserStore::RegistryUserStore(std::string branch) : m_branch(std::move(branch)) {}

namespace {

// Joins branch and key with a backslash, so a key name that holds backslashes reaches a nested
// subkey.
std::wstring KeyPath(const std::string& branch, const std::string& key) {
    return Widen(branch + "\\" + key);
}

// Opens branch\key; kStoreOk or kStoreKeyMissing. An empty key name never means the branch
// itself.
int OpenForReading(const std::string& branch, const std::string& key, KeyHandle& handle) {
    if (key.empty())
        return kStoreKeyMissing;
    const LONG rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(branch, key).c_str(), 0, KEY_READ,
                                    handle.Out());
    // Any failure, denied access included, is reported as a missing key.
    return rc == ERROR_SUCCESS ? kStoreOk : kStoreKeyMissing;
}

int OpenForWriting(const std::string& branch, const std::string& key, KeyHandle& handle) {
    // Writing calls an empty name bad, where reading calls it missing.
    if (key.empty())
        return kStoreBadName;
    // RegCreateKeyExW opens an existing key or creates it along with any missing parents, so this
    // one call serves both CreateKey and the writes.
    const LONG rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(branch, key).c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, handle.Out(),
                                      nullptr);
    return rc == ERROR_SUCCESS ? kStoreOk : kStoreWriteFailed;
}

} // namespace

// Creating an existing key also gives kStoreOk; the handle is closed again at once.
int RegistryUserStore::CreateKey(const std::string& key) {
    KeyHandle handle;
    return OpenForWriting(m_branch, key, handle);
}

// Only tests that the key exists; nothing stays open.
int RegistryUserStore::OpenKey(const std::string& key) {
    KeyHandle handle;
    return OpenForReading(m_branch, key, handle);
}

int RegistryUserStore::DeleteKey(const std::string& key) {
    if (key.empty())
        return kStoreKeyMissing; // never the whole branch
    // Removes the key with its subkeys and values; deleting the same key a second time gives
    // kStoreKeyMissing.
    const LONG rc = ::RegDeleteTreeW(HKEY_CURRENT_USER, KeyPath(m_branch, key).c_str());
    if (rc == ERROR_SUCCESS)
        return kStoreOk;
    return rc == ERROR_FILE_NOT_FOUND ? kStoreKeyMissing : kStoreWriteFailed;
}

int RegistryUserStore::ReadString(const std::string& key, const std::string& name,
                                  std::string& value) {
    KeyHandle handle;
    const int open = OpenForReading(m_branch, key, handle);
    if (open != kStoreOk)
        return open;
    if (name.empty())
        return kStoreValueMissing; // the key's unnamed default value is not one of ours
    DWORD type = 0;
    std::wstring data;
    if (QueryValue(handle.Get(), Widen(name), type, data) != ERROR_SUCCESS)
        return kStoreValueMissing;
    // An expandable string is returned as stored; environment references in it are not expanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return kStoreWrongType;
    // Cuts at the first zero, which drops both a stored terminator and the padding QueryValue
    // added.
    std::size_t length = 0;
    while (length < data.size() && data[length] != L'\0')
        ++length;
    value = Narrow(data.data(), length);
    return kStoreOk;
}

int RegistryUserStore::ReadDword(const std::string& key, const std::string& name,
                                 std::uint32_t& value) {
    KeyHandle handle;
    const int open = OpenForReading(m_branch, key, handle);
    if (open != kStoreOk)
        return open;
    if (name.empty())
        return kStoreValueMissing;
    DWORD type = 0;
    DWORD data = 0;
    // A four-byte buffer makes a larger value fail with ERROR_MORE_DATA, which is reported as the
    // wrong type.
    DWORD bytes = sizeof(data);
    const LONG rc = ::RegQueryValueExW(handle.Get(), Widen(name).c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(&data), &bytes);
    if (rc == ERROR_FILE_NOT_FOUND)
        return kStoreValueMissing;
    // A value of another type that fits in four bytes, or a shorter DWORD-typed one, fails the
    // type and size check.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && (type != REG_DWORD || bytes != 4)))
        return kStoreWrongType;
    // Other failures, such as denied access, count as a missing value.
    if (rc != ERROR_SUCCESS)
        return kStoreValueMissing;
    value = data;
    return kStoreOk;
}

int RegistryUserStore::WriteString(const std::string& key, const std::string& name,
                                   const std::string& value) {
    // The name is checked here because an empty value name would write the key's unnamed default
    // value.
    if (key.empty() || name.empty())
        return kStoreBadName;
    KeyHandle handle;
    const int open = OpenForWriting(m_branch, key, handle);
    if (open != kStoreOk)
        return open;
    // For example, "COM3" becomes 4 UTF-16 units and is stored as 10 bytes with the zero.
    const std::wstring text = Widen(value);
    // With the terminating zero: readers that take the stored length as the text see it ended.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LONG rc = ::RegSetValueExW(handle.Get(), Widen(name).c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    return rc == ERROR_SUCCESS ? kStoreOk : kStoreWriteFailed;
}

int RegistryUserStore::WriteDword(const std::string& key, const std::string& name,
                                  std::uint32_t value) {
    if (key.empty() || name.empty())
        return kStoreBadName;
    KeyHandle handle;
    const int open = OpenForWriting(m_branch, key, handle);
    if (open != kStoreOk)
        return open;
    // Stored as four bytes of REG_DWORD, which is exactly what ReadDword's type and size check
    // accepts.
    const DWORD data = value;
    const LONG rc = ::RegSetValueExW(handle.Get(), Widen(name).c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&data), sizeof(data));
    return rc == ERROR_SUCCESS ? kStoreOk : kStoreWriteFailed;
}

int RegistryUserStore::DeleteValue(const std::string& key, const std::string& name) {
    if (key.empty())
        return kStoreKeyMissing;
    KeyHandle handle;
    // Opens with KEY_SET_VALUE only and never creates the key: a missing key gives
    // kStoreKeyMissing, and any other open failure a failed write.
    const LONG open = ::RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(m_branch, key).c_str(), 0,
                                      KEY_SET_VALUE, handle.Out());
    if (open == ERROR_FILE_NOT_FOUND)
        return kStoreKeyMissing;
    if (open != ERROR_SUCCESS)
        return kStoreWriteFailed;
    // Checked after the open, so a missing key is reported first; an empty name would mean the
    // key's default value.
    if (name.empty())
        return kStoreValueMissing;
    const LONG rc = ::RegDeleteValueW(handle.Get(), Widen(name).c_str());
    if (rc == ERROR_SUCCESS)
        return kStoreOk;
    return rc == ERROR_FILE_NOT_FOUND ? kStoreValueMissing : kStoreWriteFailed;
}

int RegistryUserStore::ListValues(const std::string& key, std::vector<std::string>& names) {
    KeyHandle handle;
    const int open = OpenForReading(m_branch, key, handle);
    if (open != kStoreOk)
        return open;
    DWORD count = 0;
    DWORD longest = 0;
    if (::RegQueryInfoKeyW(handle.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &count, &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return kStoreKeyMissing;
    names.clear();
    // The longest name length from RegQueryInfoKeyW leaves out the terminator, hence the extra
    // unit.
    std::wstring name(longest + 1, L'\0');
    // Enumerates by index until RegEnumValueW stops, normally with ERROR_NO_MORE_ITEMS; any other
    // error also ends the list and still returns kStoreOk.
    for (DWORD i = 0;; ++i) {
        // The buffer size in characters goes in, and the name length without the terminator comes
        // back.
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc = ::RegEnumValueW(handle.Get(), i, &name[0], &length, nullptr, nullptr,
                                        nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            // A longer name was added since the size was asked for.
            name.assign(name.size() * 2, L'\0');
            // Repeats the same index with the larger buffer: at index 0, i wraps to the largest
            // DWORD and the loop's ++i brings it back to 0.
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            break;
        if (length > 0) // the unnamed default value is not one of ours
            names.push_back(Narrow(name.data(), length));
    }
    return kStoreOk;
}

// Built with no branch argument, so the branch is whatever RegistryUserStore takes by default.
std::unique_ptr<UserStore> UserStore::OpenDefault() {
    return std::make_unique<RegistryUserStore>();
}

} // namespace kel
