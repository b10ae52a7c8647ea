// The per-user store on the real Windows registry (run under Wine by scripts/test-windows): what
// lands in the registry, the result codes, and the Users and Settings records on top of it.
// Each test works in a branch of its own below HKEY_CURRENT_USER and deletes it afterwards.

#include "platform/RegistryUserStore.h"
#include "settings/CKelSettings.h"
#include "settings/CKelUsers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kel;

namespace {

// Common parent of all test branches below HKEY_CURRENT_USER; the store gets the same path in
// narrow form through m_branch.
const wchar_t* const kTestRoot = L"Software\\Halvex\\KelbridgeTest";

class RegistryStoreTest : public ::testing::Test {
protected:
    // The leaf joins the process id and the test's name, so concurrent test processes and
    // different tests do not share a branch; deleting it first clears what an interrupted earlier
    // run left behind.
    void SetUp() override {
        const std::string leaf = std::to_string(::GetCurrentProcessId()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_branch = "Software\\Halvex\\KelbridgeTest\\" + leaf;
        // Widening char by char is exact here because the digits of the process id and a test name
        // are ASCII.
        m_wbranch = std::wstring(kTestRoot) + L"\\" + std::wstring(leaf.begin(), leaf.end());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_wbranch.c_str());
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_wbranch.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kTestRoot); // only when no other test left a branch
    }

    // What another program reading the registry sees.
    struct Raw {
        LONG rc = ERROR_FILE_NOT_FOUND;
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
    };
    // Reads a value without going through the store. The first RegQueryValueExW, with no buffer,
    // asks for the size, and the second fills a buffer of that size; rc keeps the code of
    // whichever step failed.
    Raw QueryRaw(const std::wstring& key, const std::wstring& name) const {
        Raw raw;
        HKEY h = nullptr;
        raw.rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, (m_wbranch + L"\\" + key).c_str(), 0,
                                 KEY_READ, &h);
        if (raw.rc != ERROR_SUCCESS)
            return raw;
        DWORD size = 0;
        raw.rc = ::RegQueryValueExW(h, name.c_str(), nullptr, &raw.type, nullptr, &size);
        raw.bytes.resize(size);
        if (raw.rc == ERROR_SUCCESS)
            raw.rc = ::RegQueryValueExW(h, name.c_str(), nullptr, &raw.type, raw.bytes.data(),
                                        &size);
        ::RegCloseKey(h);
        return raw;
    }
    // Writes a value as another program (or an older version) might have left it.
    void PutRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                DWORD bytes) {
        HKEY h = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (m_wbranch + L"\\" + key).c_str(), 0,
                                    nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        // The byte count is used as given, so a caller can store a string without its terminating
        // zero or with a zero inside it; a failed ASSERT here ends only this helper, not the test.
        ASSERT_EQ(::RegSetValueExW(h, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                   bytes),
                  ERROR_SUCCESS);
        ::RegCloseKey(h);
    }

    std::string m_branch;
    std::wstring m_wbranch;
};

// Reads the bytes as two-byte wchar_t units; the terminating zero stays as the last unit, which is
// why the expectations append L'\0'.
std::wstring WideOf(const std::vector<BYTE>& bytes) {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
}

} // namespace

// REG_SZ holds UTF-16 plus a two-byte zero, so "DefaultLanguage" with 15 units takes 32 bytes and
// the empty string takes 2.
TEST_F(RegistryStoreTest, StringsAreRegSzInUtf16WithTheirTerminatingZero) {
    RegistryUserStore store(m_branch);
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"DefaultLanguage", L"DefaultLanguage"},
        {"C:\\Users\\eng\\Projekte\\Grüße 中文", L"C:\\Users\\eng\\Projekte\\Gr\u00fc\u00dfe \u4e2d\u6587"},
        {"emoji \xF0\x9F\x94\x8C", L"emoji \U0001F50C"}, // outside the BMP: a surrogate pair
    };
    for (const auto& c : cases) {
        ASSERT_EQ(store.WriteString("Settings", "RecentProjPath", c.utf8), kStoreOk);
        const Raw raw = QueryRaw(L"Settings", L"RecentProjPath");
        ASSERT_EQ(raw.rc, ERROR_SUCCESS) << c.utf8;
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
        // The emoji is one code point but two UTF-16 units, so "emoji " plus the emoji is 8 units
        // and 18 bytes.
        EXPECT_EQ(raw.bytes.size(), 2 * c.wide.size() + 2) << c.utf8;
        EXPECT_EQ(WideOf(raw.bytes), c.wide + L'\0') << c.utf8;

        std::string back = "unset";
        // Key and value names match in any letter case, and starting from "unset" proves that even
        // the empty string is written back.
        EXPECT_EQ(store.ReadString("settings", "recentprojpath", back), kStoreOk);
        EXPECT_EQ(back, c.utf8);
    }
}

TEST_F(RegistryStoreTest, DwordIsRegDwordOfFourBytes) {
    RegistryUserStore store(m_branch);
    ASSERT_EQ(store.WriteDword("Users", "UserRole", 0xA1B2C3D4u), kStoreOk);
    const Raw raw = QueryRaw(L"Users", L"UserRole");
    ASSERT_EQ(raw.rc, ERROR_SUCCESS);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_DWORD));
    ASSERT_EQ(raw.bytes.size(), 4u);
    // REG_DWORD is stored little-endian, so 0xA1B2C3D4 becomes D4 C3 B2 A1.
    EXPECT_EQ(raw.bytes, (std::vector<BYTE>{0xD4, 0xC3, 0xB2, 0xA1}));
    std::uint32_t role = 0;
    EXPECT_EQ(store.ReadDword("Users", "UserRole", role), kStoreOk);
    EXPECT_EQ(role, 0xA1B2C3D4u);
}

TEST_F(RegistryStoreTest, StringsWrittenByOthersReadUpToTheirFirstZero) {
    RegistryUserStore store(m_branch);
    const std::wstring noZero = L"English";                // length without the terminator
    const std::wstring inner = std::wstring(L"ab\0cd", 5); // a zero inside
    const std::wstring expand = L"%TEMP%\\x";              // REG_EXPAND_SZ, not expanded
    // Fourteen bytes: seven units and no terminator, which the read must still take in full.
    PutRaw(L"Settings", L"NoZero", REG_SZ, noZero.data(), DWORD(noZero.size() * 2));
    // Twelve bytes: five units and a terminator, with a zero as the third unit, so the read stops
    // after "ab".
    PutRaw(L"Settings", L"Inner", REG_SZ, inner.data(), DWORD(inner.size() * 2 + 2));
    PutRaw(L"Settings", L"Expand", REG_EXPAND_SZ, expand.c_str(), DWORD(expand.size() * 2 + 2));
    std::string s;
    EXPECT_EQ(store.ReadString("Settings", "NoZero", s), kStoreOk);
    EXPECT_EQ(s, "English");
    EXPECT_EQ(store.ReadString("Settings", "Inner", s), kStoreOk);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(store.ReadString("Settings", "Expand", s), kStoreOk);
    EXPECT_EQ(s, "%TEMP%\\x");
}

TEST_F(RegistryStoreTest, LongValuesAreReadCompletely) {
    // Far more than a first guess of a buffer holds.
    RegistryUserStore store(m_branch);
    std::string longText;
    for (int i = 0; i < 3000; ++i)
        longText += static_cast<char>('a' + i % 26);
    // The two CJK characters are six UTF-8 bytes but only two UTF-16 units. The value is therefore
    // 3002 units, or 6006 bytes with its terminator, and it must come back exactly as the same
    // UTF-8.
    longText += "中文";
    ASSERT_EQ(store.WriteString("Users", "Administrator", longText), kStoreOk);
    std::string back;
    EXPECT_EQ(store.ReadString("Users", "Administrator", back), kStoreOk);
    EXPECT_EQ(back, longText);
}

TEST_F(RegistryStoreTest, ResultCodes) {
    RegistryUserStore store(m_branch);
    std::string s = "kept";
    std::uint32_t d = 7;
    std::vector<std::string> names;
    // Before the key exists, every operation on it reports kStoreKeyMissing and none of them
    // creates it.
    EXPECT_EQ(store.OpenKey("Users"), kStoreKeyMissing);
    EXPECT_EQ(store.ReadString("Users", "Monitor", s), kStoreKeyMissing);
    EXPECT_EQ(store.ReadDword("Users", "UserRole", d), kStoreKeyMissing);
    EXPECT_EQ(store.ListValues("Users", names), kStoreKeyMissing);
    EXPECT_EQ(store.DeleteValue("Users", "Monitor"), kStoreKeyMissing);
    EXPECT_EQ(store.DeleteKey("Users"), kStoreKeyMissing);
    EXPECT_EQ(QueryRaw(L"Users", L"").rc, ERROR_FILE_NOT_FOUND) << "reading created the key";

    ASSERT_EQ(store.CreateKey("Users"), kStoreOk);
    // CreateKey on a key that already exists is no error, and OpenKey finds the key under any
    // letter case.
    EXPECT_EQ(store.CreateKey("Users"), kStoreOk);
    EXPECT_EQ(store.OpenKey("USERS"), kStoreOk);
    EXPECT_EQ(store.ReadString("Users", "Monitor", s), kStoreValueMissing);
    EXPECT_EQ(store.ReadDword("Users", "UserRole", d), kStoreValueMissing);
    // A failed read leaves its output untouched, so a caller may preset a default before reading.
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(d, 7u);

    ASSERT_EQ(store.WriteString("Users", "Monitor", "abc"), kStoreOk);
    ASSERT_EQ(store.WriteDword("Users", "UserRole", 2), kStoreOk);
    EXPECT_EQ(store.ReadDword("Users", "Monitor", d), kStoreWrongType);
    EXPECT_EQ(store.ReadString("Users", "UserRole", s), kStoreWrongType);
    const BYTE blob[] = {1, 2, 3, 4};
    PutRaw(L"Users", L"Blob", REG_BINARY, blob, sizeof blob);
    // A four-byte REG_BINARY is still refused as a DWORD, because the registry type decides and
    // not the size.
    EXPECT_EQ(store.ReadDword("Users", "Blob", d), kStoreWrongType);
    EXPECT_EQ(store.ReadString("Users", "Blob", s), kStoreWrongType);

    EXPECT_EQ(store.ListValues("Users", names), kStoreOk);
    std::sort(names.begin(), names.end()); // the registry's own order: Wine sorts, Windows not
    EXPECT_EQ(names, (std::vector<std::string>{"Blob", "Monitor", "UserRole"}));

    EXPECT_EQ(store.DeleteValue("Users", "Monitor"), kStoreOk);
    // Deleting an absent value in a key that exists reports kStoreValueMissing, not
    // kStoreKeyMissing.
    EXPECT_EQ(store.DeleteValue("Users", "Monitor"), kStoreValueMissing);
    ASSERT_EQ(store.WriteString("Users\\Nested", "x", "y"), kStoreOk);
    EXPECT_EQ(store.DeleteKey("Users"), kStoreOk) << "a key with a subkey goes as a whole";
    EXPECT_EQ(store.OpenKey("Users"), kStoreKeyMissing);
}

TEST_F(RegistryStoreTest, EmptyNamesNeverReachTheBranchOrItsDefaultValue) {
    RegistryUserStore store(m_branch);
    ASSERT_EQ(store.WriteString("Settings", "Language", "English"), kStoreOk);
    std::string s;
    std::vector<std::string> names;
    // On a write, an empty key name would address the branch itself and an empty value name its
    // default value, so writes refuse both with kStoreBadName.
    EXPECT_EQ(store.CreateKey(""), kStoreBadName);
    EXPECT_EQ(store.WriteString("", "x", "y"), kStoreBadName);
    EXPECT_EQ(store.WriteString("Settings", "", "y"), kStoreBadName);
    EXPECT_EQ(store.WriteDword("Settings", "", 1), kStoreBadName);
    // Calls that only find or remove a key treat the empty name as a key that does not exist, so
    // DeleteKey("") leaves the branch and its Settings key in place.
    EXPECT_EQ(store.OpenKey(""), kStoreKeyMissing);
    EXPECT_EQ(store.ListValues("", names), kStoreKeyMissing);
    EXPECT_EQ(store.DeleteKey(""), kStoreKeyMissing);
    EXPECT_EQ(store.OpenKey("Settings"), kStoreOk) << "the whole branch was deleted";

    // The unnamed default value of a key is not one of the store's values.
    const std::wstring text = L"default";
    PutRaw(L"Settings", L"", REG_SZ, text.c_str(), DWORD(text.size() * 2 + 2));
    // A default value put there directly is reported missing by ReadString and left out of
    // ListValues.
    EXPECT_EQ(store.ReadString("Settings", "", s), kStoreValueMissing);
    EXPECT_EQ(store.ListValues("Settings", names), kStoreOk);
    EXPECT_EQ(names, std::vector<std::string>{"Language"});
}

TEST_F(RegistryStoreTest, AFailedWriteIsReportedAndCreatesNothing) {
    // Below a volatile key the registry refuses a lasting subkey.
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, m_wbranch.c_str(), 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(h);
    // The branch was created volatile, so each store call below that needs a lasting subkey fails
    // with kStoreWriteFailed; OpenKey afterwards shows that no Settings key was left.
    RegistryUserStore store(m_branch);
    EXPECT_EQ(store.WriteString("Settings", "Language", "English"), kStoreWriteFailed);
    EXPECT_EQ(store.WriteDword("Users", "UserRole", 1), kStoreWriteFailed);
    EXPECT_EQ(store.CreateKey("Users"), kStoreWriteFailed);
    EXPECT_EQ(store.OpenKey("Settings"), kStoreKeyMissing);
}

TEST(RegistryStoreDefault, IsTheProgramsBranchOfTheCurrentUser) {
    // This test needs no fixture because it only inspects what OpenDefault returns; dynamic_cast
    // yields null when that is not a RegistryUserStore.
    const auto store = UserStore::OpenDefault();
    const auto* registry = dynamic_cast<const RegistryUserStore*>(store.get());
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->Branch(), "Software\\Halvex\\Kelbridge");
}

// The Users and Settings records of the program on the registry.
class RegistryRecordsTest : public RegistryStoreTest {};

// With neither key present, Load reports kStoreKeyMissing, gives every field its default and
// creates no key, so a first start leaves the registry as it was.
TEST_F(RegistryRecordsTest, FirstStartGivesDefaultsAndWritesNothing) {
    RegistryUserStore store(m_branch);
    CKelUsers users(&store);
    CKelSettings settings(&store);
    EXPECT_EQ(users.Load(), kStoreKeyMissing);
    EXPECT_EQ(settings.Load(), kStoreKeyMissing);
    EXPECT_EQ(users.m_nUserRole, 0u);
    EXPECT_EQ(users.m_strAdministrator, CKelUsers::DefaultStoredPassword());
    EXPECT_EQ(users.m_strOperator, CKelUsers::DefaultStoredPassword());
    EXPECT_EQ(users.m_strMonitor, CKelUsers::DefaultStoredPassword());
    EXPECT_EQ(settings.m_strLanguage, "DefaultLanguage");
    EXPECT_EQ(settings.m_strRecentProjPath, "");
    EXPECT_EQ(store.OpenKey("Users"), kStoreKeyMissing);
    EXPECT_EQ(store.OpenKey("Settings"), kStoreKeyMissing);
}

// Load takes each value that exists and gives a default to each one that does not; it reports
// kStoreOk once the key exists, even when most values are absent.
TEST_F(RegistryRecordsTest, MissingValuesFallBackOneByOne) {
    RegistryUserStore store(m_branch);
    const std::wstring monitor = L"bW9uaXRvcg==";
    PutRaw(L"Users", L"Monitor", REG_SZ, monitor.c_str(), DWORD(monitor.size() * 2 + 2));
    const std::wstring path = L"D:\\Anlagen\\Halle 3";
    PutRaw(L"Settings", L"RecentProjPath", REG_SZ, path.c_str(), DWORD(path.size() * 2 + 2));

    CKelUsers users(&store);
    EXPECT_EQ(users.Load(), kStoreOk);
    EXPECT_EQ(users.m_nUserRole, 0u);
    EXPECT_EQ(users.m_strAdministrator, CKelUsers::DefaultStoredPassword());
    EXPECT_EQ(users.m_strOperator, CKelUsers::DefaultStoredPassword());
    // Load keeps the stored text exactly as it was written.
    EXPECT_EQ(users.m_strMonitor, "bW9uaXRvcg==");

    CKelSettings settings(&store);
    EXPECT_EQ(settings.Load(), kStoreOk);
    EXPECT_EQ(settings.m_strLanguage, "DefaultLanguage");
    EXPECT_EQ(settings.m_strRecentProjPath, "D:\\Anlagen\\Halle 3");
}

TEST_F(RegistryRecordsTest, SavedRecordsAreTheRegistryValues) {
    RegistryUserStore store(m_branch);
    CKelSettings settings(&store);
    settings.m_strLanguage = "English";
    settings.m_strRecentProjPath = "C:\\Users\\eng\\文档";
    ASSERT_EQ(settings.Save(), kStoreOk);
    const Raw lang = QueryRaw(L"Settings", L"Language");
    EXPECT_EQ(lang.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(WideOf(lang.bytes), std::wstring(L"English") + L'\0');
    const Raw path = QueryRaw(L"Settings", L"RecentProjPath");
    // Save converts the UTF-8 path to UTF-16, so each CJK character becomes one UTF-16 unit ahead
    // of the terminator.
    EXPECT_EQ(WideOf(path.bytes), std::wstring(L"C:\\Users\\eng\\\u6587\u6863") + L'\0');

    CKelUsers users(&store);
    users.m_nUserRole = 2;
    ASSERT_EQ(users.Save(), kStoreOk);
    const Raw role = QueryRaw(L"Users", L"UserRole");
    EXPECT_EQ(role.type, static_cast<DWORD>(REG_DWORD));
    // The role is written as a REG_DWORD, so 2 becomes the four bytes 02 00 00 00.
    EXPECT_EQ(role.bytes, (std::vector<BYTE>{2, 0, 0, 0}));
    for (const wchar_t* name : {L"Administrator", L"Operator", L"Monitor"}) {
        // Every password value must begin with $argon2id$, and rfind at position 0 checks only the
        // start.
        const Raw pw = QueryRaw(L"Users", name);
        EXPECT_EQ(pw.type, static_cast<DWORD>(REG_SZ));
        // Stored hashed, never as the old Base64 form.
        EXPECT_EQ(WideOf(pw.bytes).rfind(L"$argon2id$", 0), 0u);
    }

    CKelSettings again(&store);
    // A fresh record that loads what Save wrote gets the UTF-8 path back unchanged.
    ASSERT_EQ(again.Load(), kStoreOk);
    EXPECT_EQ(again.m_strRecentProjPath, "C:\\Users\\eng\\文档");
}
