// The language catalogue of CAppContext: scanning the Languages folder, choosing and loading the
// file, and falling back to the built-in language.
#include "core/settings/SettingsFixture.h"
#include "i18n/PieLocalizer.h"
#include "platform/SystemLanguage.h"
#include "settings/CKelSettings.h"

#include <tinyxml2.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace kel;
using kel::test::ReadBytes;
using kel::test::SettingsFixture;

namespace {

using Names = std::vector<std::string>;

// Builds the smallest language file the catalogue reads, one LocalLang header with an AppTitle
// inside; an empty name or fileName leaves that attribute out, so tests can make headers that lack
// either, and root can be changed to make a well-formed file of another kind. For example,
// LanguageXml("Alpha", "a.xml", "T") gives an XmlLocalization root holding LocalLang Name="Alpha"
// FileName="a.xml" around AppTitle Name="T", with CRLF line ends.
std::string LanguageXml(const std::string& name, const std::string& fileName,
                        const std::string& title, const std::string& root = "XmlLocalization") {
    std::string attrs;
    if (!name.empty())
        attrs += " Name=\"" + name + "\"";
    if (!fileName.empty())
        attrs += " FileName=\"" + fileName + "\"";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<" + root + "><LocalLang" + attrs +
           "><AppTitle Name=\"" + title + "\" /></LocalLang></" + root + ">\r\n";
}

// Adds to the settings fixture a way to drop language files into the folder beside the program and
// to read back which title a start-up would show.
class Catalogue : public SettingsFixture {
protected:
    void AddLanguage(const std::string& file, const std::string& name, const std::string& fileName,
                     const std::string& title) {
        // The folder beside the program is the one the scan prefers over the installed folder.
        m_dir.Write(ProgramDir() / "Languages" / file, LanguageXml(name, fileName, title));
    }
    // The application title of the document that a start-up would load.
    std::string LoadedTitle(CAppContext& ctx) {
        // The load is expected to succeed even when the chosen file is missing, since it then
        // falls back to the built-in document; the title is read through a localizer attached to
        // the context's current document.
        EXPECT_EQ(ctx.LoadLanguageDocument(), 1);
        PieLang::PieLocalizer loc;
        loc.Attach(ctx.GetLanguageDocument());
        return loc.GetAppTitle();
    }
};

// The title of the built-in language; a test that gets it back knows no language file was loaded.
const char* const kBuiltinTitle = "Halvex KEL 助手";

} // namespace

// The stored "English" names no file here, so the current language becomes the built-in one in
// memory, and comparing the store text shows this start does not rewrite it.
TEST_F(Catalogue, WithoutALanguagesFolderOnlyTheBuiltInLanguageIsOffered) {
    PutString("Settings", "Language", "English");
    const std::string before = StoreText();
    auto ctx = Start();
    EXPECT_EQ(ctx->GetLanguageNames(), (Names{"DefaultLanguage"}));
    EXPECT_EQ(ctx->GetLanguageFileNames(), (Names{"DefLang.xml"}));
    EXPECT_EQ(ctx->GetCurrentLanguageFile(), "DefLang.xml");
    EXPECT_EQ(ctx->GetLanguage(), "DefaultLanguage"); // in memory only
    EXPECT_EQ(LoadedTitle(*ctx), kBuiltinTitle);
    EXPECT_EQ(StoreText(), before);
}

// The stored name matches "English" only when case is ignored; it is offered, so the store is left
// as it was.
TEST_F(Catalogue, StoredNameSelectsItsFileIgnoringCase) {
    AddLanguage("a.xml", "Alpha", "a.xml", "Alpha title");
    AddLanguage("e.xml", "English", "e.xml", "English title");
    PutString("Settings", "Language", "eNGLISH");
    const std::string before = StoreText();
    auto ctx = Start();
    EXPECT_EQ(ctx->GetLanguageNames(), (Names{"Alpha", "English"}));
    EXPECT_EQ(ctx->GetCurrentLanguageFile(), "e.xml");
    EXPECT_EQ(LoadedTitle(*ctx), "English title");
    EXPECT_EQ(StoreText(), before);
}

// Each pass wipes the whole temporary folder, store included, so no pass sees the previous one's
// files or stored value; the null case leaves the key absent.
TEST_F(Catalogue, AnUnofferedStoredNameSelectsTheFirstLanguageAndIsRewritten) {
    // Stored: a name no file offers, an empty name, and no value at all (null).
    for (const char* stored : {"Klingon", "", static_cast<const char*>(nullptr)}) {
        std::filesystem::remove_all(m_dir.Path());
        std::filesystem::create_directories(m_dir.Path());
        AddLanguage("b.xml", "Beta", "b.xml", "Beta title");
        // Written second but listed first, so the order of the lists is not the order the files
        // were written.
        AddLanguage("A.xml", "Alpha", "A.xml", "Alpha title"); // listed first: sorted by name
        if (stored)
            PutString("Settings", "Language", stored);
        auto ctx = Start();
        EXPECT_EQ(ctx->GetLanguageNames(), (Names{"Alpha", "Beta"}));
        EXPECT_EQ(ctx->GetCurrentLanguageFile(), "A.xml");
        // Falling back to the first language also writes its name back, so the next start finds an
        // offered name.
        EXPECT_EQ(GetString("Settings", "Language"), "Alpha") << (stored ? stored : "(none)");
        EXPECT_EQ(LoadedTitle(*ctx), "Alpha title");
    }
}

// A header's FileName, not the name of the file holding it, decides what is loaded; other.txt does
// not count as other.xml, so the first start falls back to the built-in title.
TEST_F(Catalogue, FileNameDecidesWhichFileIsLoaded) {
    AddLanguage("found.xml", "Redirected", "other.xml", "found title");
    m_dir.Write(ProgramDir() / "Languages/other.txt", "not xml at all");
    PutString("Settings", "Language", "Redirected");
    {
        auto ctx = Start();
        EXPECT_EQ(ctx->GetCurrentLanguageFile(), "other.xml");
        EXPECT_EQ(LoadedTitle(*ctx), kBuiltinTitle); // other.xml does not exist
    }
    m_dir.Write(ProgramDir() / "Languages/other.xml",
                LanguageXml("Other", "other.xml", "other title"));
    auto ctx = Start();
    // Once other.xml exists it is catalogued in its own right; the order follows the files,
    // found.xml before other.xml, not the Names.
    EXPECT_EQ(ctx->GetLanguageNames(), (Names{"Redirected", "Other"}));
    EXPECT_EQ(ctx->GetCurrentLanguageFile(), "other.xml");
    EXPECT_EQ(LoadedTitle(*ctx), "other title");
}

// A well-formed file with another root still gets listed and loaded, but the localizer finds no
// title in it and the load does not swap in the built-in document.
TEST_F(Catalogue, AForeignRootIsListedAndLoadedButAnswersNothing) {
    m_dir.Write(ProgramDir() / "Languages/f.xml",
                LanguageXml("Foreign", "f.xml", "never shown", "SomethingElse"));
    PutString("Settings", "Language", "Foreign");
    auto ctx = Start();
    EXPECT_EQ(ctx->GetLanguageNames(), (Names{"Foreign"}));
    EXPECT_EQ(LoadedTitle(*ctx), ""); // no fall-back to the built-in file
}

// Of these files only the last two are usable: the others lack a FileName or a Name, point outside
// the folder by a relative or absolute path, are broken XML, have no LocalLang, are a folder or
// are a pipe. Both survivors share a Name and both are kept, so the two lists stay index-aligned.
TEST_F(Catalogue, UnusableFilesAreSkippedAndTheListsStayParallel) {
    const auto langs = ProgramDir() / "Languages";
    AddLanguage("1-no-filename.xml", "NoFile", "", "t");
    AddLanguage("2-no-name.xml", "", "x.xml", "t");
    AddLanguage("3-escape.xml", "Escape", "../secret.xml", "t");
    AddLanguage("4-absolute.xml", "Absolute", "/etc/hostname", "t");
    m_dir.Write(langs / "5-broken.xml", "<XmlLocalization><LocalLang Name=\"Broken\"");
    m_dir.Write(langs / "6-nolang.xml", "<XmlLocalization><Other Name=\"X\" FileName=\"x\"/>"
                                        "</XmlLocalization>");
    std::filesystem::create_directories(langs / "7-folder.xml");
#ifndef _WIN32
    // Opening a FIFO for reading waits for a writer, so a scan that opened it would hang the test.
    ASSERT_EQ(mkfifo((langs / "8-pipe.xml").c_str(), 0600), 0); // must not block the scan
#endif
    AddLanguage("9-good.xml", "Good", "9-good.xml", "good title");
    // A file without an extension is scanned like any other.
    AddLanguage("README", "Good", "README", "same name, no extension"); // any extension counts

    auto ctx = Start();
    EXPECT_EQ(ctx->GetLanguageNames(), (Names{"Good", "Good"}));
    EXPECT_EQ(ctx->GetLanguageFileNames(), (Names{"9-good.xml", "README"}));
    // Nothing was stored, so the first listed language is chosen.
    EXPECT_EQ(ctx->GetLanguage(), "Good");
    EXPECT_EQ(LoadedTitle(*ctx), "good title");

    // A name offered by no file and a path smuggled in as the current file both fall back.
    ctx->SelectLanguage("");
    EXPECT_EQ(ctx->GetCurrentLanguageFile(), "9-good.xml");
    EXPECT_TRUE(ctx->ReadLanguageHeader(langs / "9-good.xml"));
    // The header names ../secret.xml, which leaves the Languages folder, so it is refused when
    // read directly too.
    EXPECT_FALSE(ctx->ReadLanguageHeader(langs / "3-escape.xml"));
    EXPECT_EQ(ctx->GetLanguageNames().size(), ctx->GetLanguageFileNames().size());
}

// With only the installed folder present it is the one used; once the folder beside the program
// holds a file, the installed language is no longer offered and the stored "Installed" falls back
// to "Beside".
TEST_F(Catalogue, TheFolderBesideTheProgramComesBeforeTheInstalledOne) {
    m_dir.Write(InstalledDir() / "i.xml", LanguageXml("Installed", "i.xml", "installed title"));
    PutString("Settings", "Language", "Installed");
    {
        auto ctx = Start();
        EXPECT_EQ(ctx->GetLanguagesDirectory(), InstalledDir());
        EXPECT_EQ(LoadedTitle(*ctx), "installed title");
    }
    AddLanguage("p.xml", "Beside", "p.xml", "beside title");
    auto ctx = Start();
    EXPECT_EQ(ctx->GetLanguageNames(), (Names{"Beside"}));
    EXPECT_EQ(LoadedTitle(*ctx), "beside title");
}

// The files shipped with the program are copied from the folder the build names; on a Chinese
// system the default language is chosen and stored.
TEST_F(Catalogue, TheShippedFilesAreBothOfferedAndTheDefaultIsChosen) {
    for (const char* name : {"DefLang.xml", "English.xml"})
        m_dir.Write(ProgramDir() / "Languages" / name,
                    ReadBytes(std::filesystem::path(KEL_LANGUAGE_SOURCE_DIR) / name));
    {
        auto ctx = Start(); // a Chinese system
        EXPECT_EQ(ctx->GetLanguageNames(), (Names{"DefaultLanguage", "English"}));
        EXPECT_EQ(ctx->GetCurrentLanguageFile(), "DefLang.xml");
        EXPECT_EQ(LoadedTitle(*ctx), kBuiltinTitle);
        EXPECT_EQ(GetString("Settings", "Language"), "DefaultLanguage");
        // SetLanguage stores the choice, but the document loaded now stays the built-in one; only
        // the next Start reads English.
        ctx->SetLanguage("English"); // chosen in the preferences; used from the next start
        EXPECT_EQ(LoadedTitle(*ctx), kBuiltinTitle);
    }
    auto ctx = Start();
    EXPECT_EQ(LoadedTitle(*ctx), "Halvex KEL Assistant");
    // LoadBuiltinLanguage replaces the English document with the built-in one whatever is stored,
    // and deleting the document leaves the context without one.
    EXPECT_EQ(ctx->LoadBuiltinLanguage(), 1);
    PieLang::PieLocalizer loc;
    loc.Attach(ctx->GetLanguageDocument());
    EXPECT_EQ(loc.GetAppTitle(), kBuiltinTitle);
    ctx->DeleteLanguageDocument();
    EXPECT_EQ(ctx->GetLanguageDocument(), nullptr);
}

// On a first start the system language decides: every zh form here maps to DefaultLanguage, while
// "zhx_YY" shows that starting with "zh" is not enough; anything else, the empty C locale
// included, maps to English.
TEST_F(Catalogue, AFreshInstallSpeaksTheSystemsLanguage) {
    for (const char* name : {"DefLang.xml", "English.xml"})
        m_dir.Write(ProgramDir() / "Languages" / name,
                    ReadBytes(std::filesystem::path(KEL_LANGUAGE_SOURCE_DIR) / name));
    // system language -> the language a first start chooses and stores
    const std::pair<std::string, std::string> cases[] = {
        {"zh_CN.UTF-8", "DefaultLanguage"},
        {"zh-Hant-TW", "DefaultLanguage"},
        {"zh", "DefaultLanguage"},
        {"en_US.UTF-8", "English"},
        {"de-DE", "English"},
        {"", "English"}, // the C locale
        {"zhx_YY", "English"},
    };
    for (const auto& [system, chosen] : cases) {
        // Removing the store makes every case a first start.
        std::filesystem::remove(StoreFile());
        auto ctx = Start(system);
        EXPECT_EQ(ctx->GetLanguage(), chosen) << system;
        // Stored as a choice in Options would be: Options shows it, the next start keeps it.
        EXPECT_EQ(GetString("Settings", "Language"), chosen) << system;
    }
    // Once chosen, the system's language no longer decides.
    auto ctx = Start("zh_CN");
    // English was stored by the last case, so a Chinese system no longer changes it.
    EXPECT_EQ(ctx->GetLanguage(), "English");
    EXPECT_EQ(LoadedTitle(*ctx), "Halvex KEL Assistant");

    // Without an English file a system of any language keeps the built-in one.
    std::filesystem::remove(ProgramDir() / "Languages" / "English.xml");
    std::filesystem::remove(StoreFile());
    // With English.xml gone, English is not offered, so even an English system gets the built-in
    // language.
    EXPECT_EQ(Start("en_US")->GetLanguage(), "DefaultLanguage");
}

#ifndef _WIN32
// Checks the order gettext uses: LANGUAGE's first colon-separated entry, then LC_ALL, LC_MESSAGES
// and LANG; a C locale yields an empty name even when LANG is Chinese.
TEST(SystemLanguage, TheEnvironmentNamesItAsGettextReadsIt) {
    const char* variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* v : variables)
        if (const char* value = std::getenv(v))
            saved.emplace_back(v, value);
    // Sets or unsets the four variables in the order of variables; a null value unsets.
    auto set = [&](const char* language, const char* all, const char* messages, const char* lang) {
        const char* values[] = {language, all, messages, lang};
        for (int i = 0; i < 4; ++i)
            if (values[i])
                setenv(variables[i], values[i], 1);
            else
                unsetenv(variables[i]);
    };
    set(nullptr, nullptr, nullptr, "zh_CN.UTF-8");
    EXPECT_EQ(SystemUiLanguage(), "zh_CN.UTF-8");
    set("en_GB:zh_CN", nullptr, nullptr, "zh_CN.UTF-8");
    EXPECT_EQ(SystemUiLanguage(), "en_GB");
    set(nullptr, "C.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8");
    // LC_ALL is a C locale, so the empty name wins over LC_MESSAGES and LANG.
    EXPECT_EQ(SystemUiLanguage(), "");
    set(nullptr, nullptr, "zh_TW.UTF-8", "en_US.UTF-8");
    // LC_MESSAGES comes before LANG, so zh_TW decides here.
    EXPECT_TRUE(IsChineseLocale(SystemUiLanguage()));
    set(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SystemUiLanguage(), "");
    set(nullptr, nullptr, nullptr, nullptr);
    // Puts back the values saved before the test so later tests see the environment they started
    // with.
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
}
#endif
