// The language a program speaks before anyone chose one: the system's user-interface language
// decides between the built-in (Chinese) texts and English.xml, as the desktop program's first
// start and every run of the command line choose.
#include "core/i18n/TempFolder.h"
#include "i18n/LanguageFile.h"
#include "i18n/StartLanguage.h"
#include "platform/SystemLanguage.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>

using namespace kel;
using namespace kel::PieLang;
using kel::test::ReadBytes;
using kel::test::TempFolder;

namespace {

const std::filesystem::path kLangDir = KEL_LANGUAGE_SOURCE_DIR;

std::string LanguageName(const tinyxml2::XMLDocument* document) {
    const tinyxml2::XMLElement* root = document ? document->FirstChildElement() : nullptr;
    const tinyxml2::XMLElement* lang = root ? root->FirstChildElement("LocalLang") : nullptr;
    const char* name = lang ? lang->Attribute("Name") : nullptr;
    return name ? name : "";
}

#ifndef _WIN32
// The environment as gettext reads it for messages: LANGUAGE, LC_ALL, LC_MESSAGES, LANG, the
// first one set and not empty wins; the C locale is no language, so English.
TEST(StartLanguage, TheEnvironmentsLanguageChoosesChineseOrEnglish) {
    const char* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* v : variables)
        if (const char* value = std::getenv(v))
            saved.emplace_back(v, value);

    struct Case {
        const char* language; // null: not set
        const char* all;
        const char* messages;
        const char* lang;
        bool chinese;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false}, // nothing set: the C locale
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", true},
        {nullptr, nullptr, nullptr, "zh_TW.Big5", true},
        {nullptr, nullptr, nullptr, "zh", true},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", false},
        {nullptr, nullptr, nullptr, "de_DE@euro", false},
        {nullptr, nullptr, nullptr, "C.UTF-8", false},
        {nullptr, nullptr, nullptr, "zhx_YY", false},
        {nullptr, nullptr, "zh_CN.UTF-8", "en_US.UTF-8", true},
        {nullptr, nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", false},
        {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
        {nullptr, "zh_HK.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
        {nullptr, "C", nullptr, "zh_CN.UTF-8", false},
        {nullptr, "POSIX", nullptr, "zh_CN.UTF-8", false},
        {"zh_CN:en", nullptr, nullptr, "en_US.UTF-8", true},
        {"en:zh_CN", "zh_CN.UTF-8", nullptr, "zh_CN.UTF-8", false},
        {"", "", "", "zh_CN.UTF-8", true}, // empty is as good as not set
        {"", "", "", "en_US.UTF-8", false},
    };
    for (const Case& c : cases) {
        const char* values[] = {c.language, c.all, c.messages, c.lang};
        std::string shown;
        for (int i = 0; i < 4; ++i) {
            if (values[i]) {
                setenv(variables[i], values[i], 1);
                shown += std::string(variables[i]) + "=" + values[i] + " ";
            } else {
                unsetenv(variables[i]);
            }
        }
        EXPECT_EQ(StartsInBuiltinLanguage(SystemUiLanguage()), c.chinese) << shown;
    }

    for (const char* v : variables)
        unsetenv(v);
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
}
#endif

// English comes from the Languages folder; where it cannot be read the built-in texts stand in
// and say which file was missed.
TEST(StartLanguage, EnglishComesFromTheLanguagesFolderElseTheBuiltInTextsStandIn) {
    TempFolder folder;
    const std::filesystem::path english = folder.Path() / kEnglishLanguageFile;
    folder.Write(kEnglishLanguageFile, ReadBytes(kLangDir / "English.xml"));

    StartLanguage start = LoadStartLanguage("en_US.UTF-8", folder.Path());
    EXPECT_EQ(LanguageName(start.document.get()), "English");
    EXPECT_TRUE(start.unusableFile.empty());
    start = LoadStartLanguage("", folder.Path());
    EXPECT_EQ(LanguageName(start.document.get()), "English");
    // A Chinese system never reads the folder.
    start = LoadStartLanguage("zh_CN.UTF-8", folder.Path());
    EXPECT_EQ(LanguageName(start.document.get()), "DefaultLanguage");
    EXPECT_TRUE(start.unusableFile.empty());

    folder.Write(kEnglishLanguageFile, "<XmlLocalization><LocalLang Name=\"English\"");
    start = LoadStartLanguage("en_US.UTF-8", folder.Path());
    EXPECT_EQ(LanguageName(start.document.get()), "DefaultLanguage");
    EXPECT_EQ(start.unusableFile, english);

    std::filesystem::remove(english);
    start = LoadStartLanguage("fr_FR.UTF-8", folder.Path());
    EXPECT_EQ(LanguageName(start.document.get()), "DefaultLanguage");
    EXPECT_EQ(start.unusableFile, english);
    start = LoadStartLanguage("en_US.UTF-8", folder.Path() / "nowhere");
    EXPECT_EQ(LanguageName(start.document.get()), "DefaultLanguage");
    EXPECT_EQ(start.unusableFile, folder.Path() / "nowhere" / kEnglishLanguageFile);
}

} // namespace
