#pragma once
// A temporary home for one test: the per-user settings file, a program folder and an installed
// data folder, all under one fresh folder.

#include "core/i18n/TempFolder.h"
#include "platform/IniUserStore.h"
#include "settings/CAppContext.h"
#include "settings/DefaultPassword.h"

#include <gtest/gtest.h>

namespace kel::test {

class SettingsFixture : public ::testing::Test {
protected:
    std::filesystem::path StoreFile() const {
        return m_dir.Path() / "config/Halvex/Kelbridge.conf";
    }
    std::filesystem::path ProgramDir() const { return m_dir.Path() / "prog"; }
    std::filesystem::path InstalledDir() const {
        return m_dir.Path() / "share/kelbridge/Languages";
    }

    std::unique_ptr<IniUserStore> NewStore() const {
        return std::make_unique<IniUserStore>(StoreFile());
    }
    // A context as the program makes it at start-up, on this test's folders, on a system whose
    // user-interface language is `systemLanguage` (Chinese unless a test says otherwise).
    std::unique_ptr<CAppContext> Start(const std::string& systemLanguage = "zh_CN") const {
        auto ctx = std::make_unique<CAppContext>(NewStore());
        ctx->Init({ProgramDir(), InstalledDir(), systemLanguage});
        return ctx;
    }
    bool StoreExists() const { return std::filesystem::exists(StoreFile()); }
    std::string StoreText() const { return ReadBytes(StoreFile()); }

    void PutString(const std::string& key, const std::string& name, const std::string& value) {
        ASSERT_EQ(IniUserStore(StoreFile()).WriteString(key, name, value), kStoreOk);
    }
    std::string GetString(const std::string& key, const std::string& name) const {
        std::string value;
        IniUserStore(StoreFile()).ReadString(key, name, value);
        return value;
    }

    static std::string DefaultPassword() {
        return std::string(reinterpret_cast<const char*>(kDefaultPasswordBytes),
                           kDefaultPasswordLength);
    }

    TempFolder m_dir;
};

} // namespace kel::test
