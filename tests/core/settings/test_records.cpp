// The Users and Settings records on a real settings file: defaults, the fall-back value by value,
// and what is (not) written.
#include "core/settings/SettingsFixture.h"
#include "data/CBase64Coder.h"
#include "settings/CKelSettings.h"
#include "settings/CKelUsers.h"

#include <cstdlib>

using namespace kel;
using kel::test::SettingsFixture;

namespace {

// Encodes raw bytes as Base64, the form in which the Users record holds a password that has not
// been hashed, so the expected defaults and old values can be built here.
std::string Base64(const std::string& bytes) {
    CBase64Coder coder;
    coder.Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 static_cast<unsigned>(bytes.size()));
    return coder.GetText();
}

class Records : public SettingsFixture {};

} // namespace

TEST_F(Records, FirstStartHoldsDefaultsAndWritesNothing) {
    auto store = NewStore();
    CKelUsers users(store.get());
    CKelSettings settings(store.get());
    // With no Users key in the file, Load reports kStoreKeyMissing and every member keeps its
    // default.
    EXPECT_EQ(users.Load(), kStoreKeyMissing);
    EXPECT_EQ(settings.Load(), kStoreKeyMissing);
    EXPECT_EQ(users.m_nUserRole, 0u);
    const std::string defaultStored = Base64(DefaultPassword());
    // Twelve Base64 characters encode seven to nine bytes, which pins the length of the default
    // password without spelling it out.
    EXPECT_EQ(defaultStored.size(), 12u);
    EXPECT_EQ(users.m_strAdministrator, defaultStored);
    EXPECT_EQ(users.m_strOperator, defaultStored);
    EXPECT_EQ(users.m_strMonitor, defaultStored);
    EXPECT_EQ(settings.m_strLanguage, "DefaultLanguage");
    EXPECT_EQ(settings.m_strRecentProjPath, "");

    // The whole start-up and shut-down of a run without any action.
    auto ctx = Start();
    EXPECT_EQ(ctx->LoadLanguageDocument(), 1);
    EXPECT_TRUE(ctx->IsDefaultPassword(kRoleMonitor));
    ctx->DeleteLanguageDocument();
    ctx->Release();
    ctx.reset();
    // A whole run from Start through Release and destruction, with no action, leaves no settings
    // file behind.
    EXPECT_FALSE(StoreExists());
}

TEST_F(Records, MissingValuesFallBackOneByOne) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> values; // Users key, string values
        int loadResult;
        std::string administrator, operator_, monitor;
    };
    const std::string def = Base64(DefaultPassword());
    const std::string a = Base64("admin-pw"), o = Base64("oper-pw"), m = Base64("mon-pw");
    // As the cases show, a missing Administrator or Operator value still gives kStoreOk while a
    // missing Monitor value gives kStoreValueMissing; each missing value alone takes the Base64
    // default.
    const Case cases[] = {
        {{{"Monitor", m}}, kStoreOk, def, def, m},
        {{{"Administrator", a}, {"Operator", o}}, kStoreValueMissing, a, o, def},
        {{{"Operator", o}, {"Monitor", m}}, kStoreOk, def, o, m},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty store, so values from the case before cannot leak in.
        std::filesystem::remove(StoreFile());
        for (const auto& [name, value] : c.values)
            PutString("Users", name, value);
        auto store = NewStore();
        CKelUsers users(store.get());
        EXPECT_EQ(users.Load(), c.loadResult);
        EXPECT_EQ(users.m_nUserRole, 0u);
        EXPECT_EQ(users.m_strAdministrator, c.administrator);
        EXPECT_EQ(users.m_strOperator, c.operator_);
        EXPECT_EQ(users.m_strMonitor, c.monitor);
    }

    // UserRole stored with the wrong type, Language missing: their defaults, the rest as stored.
    std::filesystem::remove(StoreFile());
    // UserRole is written as a string, not a dword, so Load cannot read it and keeps role 0.
    PutString("Users", "UserRole", "2");
    PutString("Settings", "RecentProjPath", "/home/eng/projects");
    auto store = NewStore();
    CKelUsers users(store.get());
    users.Load();
    EXPECT_EQ(users.m_nUserRole, 0u);
    CKelSettings settings(store.get());
    // Set before Load to show that a missing Language is reset to its default rather than left as
    // it was.
    settings.m_strLanguage = "changed";
    EXPECT_EQ(settings.Load(), kStoreOk);
    EXPECT_EQ(settings.m_strLanguage, "DefaultLanguage");
    EXPECT_EQ(settings.m_strRecentProjPath, "/home/eng/projects");
}

TEST_F(Records, StringsAreReadWholeUpToAnEmbeddedNul) {
    // Over 5000 bytes with non-ASCII at the end, so a fixed-size read buffer would truncate it.
    const std::string longPath = "/data/" + std::string(5000, 'p') + "/项目";
    PutString("Settings", "RecentProjPath", longPath);
    // The NUL sits after seven bytes, so the value read stops at "English" and the bytes after it
    // are dropped.
    PutString("Settings", "Language", std::string("English\0junk", 12));
    auto store = NewStore();
    CKelSettings settings(store.get());
    EXPECT_EQ(settings.Load(), kStoreOk);
    EXPECT_EQ(settings.m_strRecentProjPath, longPath);
    EXPECT_EQ(settings.m_strLanguage, "English");
}

TEST_F(Records, SettingsChangesAreWrittenAtOnceAndSurviveARestart) {
    {
        auto ctx = Start();
        EXPECT_EQ(ctx->GetRecentProjPath(), "");
        // Each setter writes the Settings key at once; no separate save step is needed.
        ctx->SetRecentProjPath("/home/eng/新工程");
        ctx->SetLanguage("English");
        EXPECT_EQ(GetString("Settings", "RecentProjPath"), "/home/eng/新工程");
        EXPECT_EQ(GetString("Settings", "Language"), "English");
        // Empty because only the Settings key was written; the Users record stays unsaved.
        EXPECT_EQ(GetString("Users", "Administrator"), ""); // the Users key is not touched
    }
    auto ctx = Start();
    EXPECT_EQ(ctx->GetRecentProjPath(), "/home/eng/新工程");
    ctx->Release();
    // After Release the getters return empty strings and the setters do nothing.
    EXPECT_EQ(ctx->GetRecentProjPath(), "");
    EXPECT_EQ(ctx->GetLanguage(), "");
    ctx->SetRecentProjPath("/elsewhere"); // no record any more: nothing happens
    EXPECT_EQ(GetString("Settings", "RecentProjPath"), "/home/eng/新工程");
}

TEST_F(Records, AFailedSaveKeepsTheValuesInMemoryOnly) {
    // The settings file's folder cannot be created: its parent is a regular file.
    m_dir.Write("config/Halvex", "not a folder");
    auto store = NewStore();
    CKelSettings settings(store.get());
    settings.m_strRecentProjPath = "/p";
    // The failed Save leaves the member unchanged.
    EXPECT_NE(settings.Save(), kStoreOk);
    EXPECT_EQ(settings.m_strRecentProjPath, "/p");

    auto ctx = Start();
    // The setter ignores the failed save and keeps the new value in memory for this run.
    ctx->SetRecentProjPath("/q"); // the failure is ignored
    EXPECT_EQ(ctx->GetRecentProjPath(), "/q");
}

#ifndef _WIN32 // there the default store is the registry
TEST_F(Records, TheDefaultStoreFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    // Points the current user's store at the test folder, so the fixture's GetString reads the
    // same file the default constructor writes.
    setenv("XDG_CONFIG_HOME", (m_dir.Path() / "config").c_str(), 1);
    {
        CAppContext ctx; // the program's own constructor: the current user's store
        ctx.Init({ProgramDir(), InstalledDir(), "zh_CN"});
        ctx.SetLanguage("English");
    }
    // Restores the variable, or removes it if it was unset, so later tests see the original
    // environment.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Read after ctx has been destroyed, which shows that SetLanguage had already written the
    // value.
    EXPECT_EQ(GetString("Settings", "Language"), "English");
}
#endif
