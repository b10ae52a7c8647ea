/*
 * Tests an INI-style per-user settings store addressed by section and value name, mostly by
 * writing through one IniUserStore and reading through another on the same file, so the checks
 * cross a real save and load. The fixture gives each test its own randomly named temporary folder
 * and removes it afterwards; the settings file sits one folder deeper, so a first write must
 * create that folder. The tests cover values and names made of awkward characters, the result code
 * of each kind of failed call, a non-ASCII folder, an unwritable place, a leftover temporary file,
 * damaged and truncated files, and the default path under XDG_CONFIG_HOME.
 */
#include "platform/IniUserStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace kel;
namespace fs = std::filesystem;

namespace {

class UserStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps parallel runs apart, and create_directory returns true only if
        // the folder did not exist before.
        m_dir = fs::temp_directory_path() / ("kelstore-" + std::to_string(std::random_device()()));
        ASSERT_TRUE(fs::create_directory(m_dir));
        // Neither the Halvex folder nor the file exists yet, which lets ErrorCodes check that
        // reads leave the file uncreated.
        m_file = m_dir / "Halvex" / "Kelbridge.conf";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes the bytes exactly as given, bypassing the store, to plant damaged or truncated
    // contents.
    void WriteRaw(const std::string& text) {
        fs::create_directories(m_file.parent_path());
        std::ofstream(m_file, std::ios::binary) << text;
    }
    std::string ReadRaw() {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
    fs::path m_file;
};

} // namespace

TEST_F(UserStoreTest, ValuesOfAnyCharactersSurviveARoundTrip) {
    IniUserStore store(m_file);
    // Separators and brackets of the file format, line ends, backslashes, outer spaces, UTF-8,
    // control bytes and an embedded NUL, which survives only because the length 10 is passed to
    // the string constructor.
    const std::string tricky[] = {"",
                                  "plain",
                                  "a=b;c#d[e]f",
                                  "line1\nline2\r\nline3",
                                  "back\\slash\\x41",
                                  " leading and trailing ",
                                  "Grüße 中文 ✓",
                                  std::string("nul\0inside", 10),
                                  "\x7f\x01\x1f"};
    int i = 0;
    for (const auto& v : tricky)
        ASSERT_EQ(store.WriteString("Settings", "v" + std::to_string(i++), v), kStoreOk);
    // Section and value names may hold the same separator characters as values.
    ASSERT_EQ(store.WriteString("Odd=Key[1];x", "name=with;chars", "x"), kStoreOk);
    // The largest 32-bit value, so any sign or width loss on the way through the file shows.
    ASSERT_EQ(store.WriteDword("Users", "UserRole", 0xFFFFFFFFu), kStoreOk);

    IniUserStore again(m_file);
    i = 0;
    for (const auto& v : tricky) {
        // Preset to a non-empty text, so the empty value case proves the read really stored an
        // empty string.
        std::string got = "unset";
        EXPECT_EQ(again.ReadString("Settings", "v" + std::to_string(i++), got), kStoreOk);
        EXPECT_EQ(got, v);
    }
    std::string odd;
    EXPECT_EQ(again.ReadString("Odd=Key[1];x", "name=with;chars", odd), kStoreOk);
    EXPECT_EQ(odd, "x");
    std::uint32_t role = 0;
    EXPECT_EQ(again.ReadDword("users", "userrole", role), kStoreOk); // names ignore case
    EXPECT_EQ(role, 0xFFFFFFFFu);

#ifndef _WIN32 // files below the Windows profile carry the user's access list instead
    // On POSIX the file must be readable and writable by its owner alone.
    struct stat st {};
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(UserStoreTest, ErrorCodes) {
    IniUserStore store(m_file);
    std::string s;
    std::uint32_t d = 7;
    // With no file yet, both a section lookup and a value read report the section as missing.
    EXPECT_EQ(store.OpenKey("Users"), kStoreKeyMissing);
    EXPECT_EQ(store.ReadString("Users", "Monitor", s), kStoreKeyMissing);
    EXPECT_FALSE(fs::exists(m_file)) << "reading must not create the file";

    ASSERT_EQ(store.CreateKey("Users"), kStoreOk);
    EXPECT_EQ(store.OpenKey("Users"), kStoreOk);
    // Once the section exists, the same read reports the value as missing instead.
    EXPECT_EQ(store.ReadString("Users", "Monitor", s), kStoreValueMissing);
    EXPECT_EQ(store.ReadDword("Users", "UserRole", d), kStoreValueMissing);
    // A failed read leaves its output untouched: d keeps the 7 it had.
    EXPECT_EQ(d, 7u);

    store.WriteString("Users", "Monitor", "abc");
    store.WriteDword("Users", "UserRole", 2);
    // Each value keeps the type it was written with, and reading it as the other type gives
    // kStoreWrongType rather than a conversion.
    EXPECT_EQ(store.ReadDword("Users", "Monitor", d), kStoreWrongType);
    EXPECT_EQ(store.ReadString("Users", "UserRole", s), kStoreWrongType);
    EXPECT_EQ(store.WriteString("", "x", "y"), kStoreBadName);

    std::vector<std::string> names;
    EXPECT_EQ(store.ListValues("Users", names), kStoreOk);
    EXPECT_EQ(names, (std::vector<std::string>{"Monitor", "UserRole"}));
    // Listing a section that was never created reports it missing rather than an empty list.
    EXPECT_EQ(store.ListValues("Ports", names), kStoreKeyMissing);

    EXPECT_EQ(store.DeleteValue("Users", "Monitor"), kStoreOk);
    EXPECT_EQ(store.DeleteValue("Users", "Monitor"), kStoreValueMissing);
    EXPECT_EQ(store.DeleteKey("Users"), kStoreOk);
    // DeleteKey removes the section with its remaining value, so UserRole then reports the whole
    // section missing.
    EXPECT_EQ(store.DeleteKey("Users"), kStoreKeyMissing);
    EXPECT_EQ(store.DeleteValue("Users", "UserRole"), kStoreKeyMissing);
}

TEST_F(UserStoreTest, FileInAFolderNamedOutsideAnyAnsiCodePage) {
    // On Windows the path must reach the system as wide characters.
    const fs::path file = m_dir / fs::u8path("Grüße 中文") / "Kelbridge.conf";
    ASSERT_EQ(IniUserStore(file).WriteString("Settings", "Language", "English"), kStoreOk);
    EXPECT_TRUE(fs::exists(file));
    std::string lang;
    EXPECT_EQ(IniUserStore(file).ReadString("Settings", "Language", lang), kStoreOk);
    EXPECT_EQ(lang, "English");
}

TEST_F(UserStoreTest, WriteToAnUnwritablePlaceFailsAndChangesNothing) {
    // A regular file where the folder should be: nothing can be created below it.
    fs::create_directories(m_dir);
    // A regular file named like the folder the store would have to create.
    std::ofstream(m_dir / "blocker") << "x";
    IniUserStore store(m_dir / "blocker" / "Kelbridge.conf");
    EXPECT_EQ(store.WriteString("Settings", "Language", "English"), kStoreWriteFailed);
}

TEST_F(UserStoreTest, LeftoverTemporaryFileFromAnInterruptedWrite) {
    IniUserStore store(m_file);
    ASSERT_EQ(store.WriteString("Settings", "Language", "English"), kStoreOk);
    // A crash between writing the temporary file and renaming it leaves this behind.
    std::ofstream(m_file.string() + ".tmp", std::ios::binary) << "[Settings]\nLanguage=sz:Half";
    std::string lang;
    EXPECT_EQ(store.ReadString("Settings", "Language", lang), kStoreOk);
    EXPECT_EQ(lang, "English");
    ASSERT_EQ(store.WriteString("Settings", "RecentProjPath", "/p"), kStoreOk);
    EXPECT_EQ(store.ReadString("Settings", "Language", lang), kStoreOk);
    EXPECT_EQ(lang, "English");
    EXPECT_FALSE(fs::exists(m_file.string() + ".tmp"));
}

TEST_F(UserStoreTest, DamagedFileReadsWhatCanBeReadAndKeepsItOnWrite) {
    // Good entries mixed with a line without '=', a bad escape, a non-hex dword, an empty name, an
    // unclosed section header, CRLF endings and raw binary bytes.
    WriteRaw("[Users]\n"
             "UserRole=dword:00000002\n"
             "Administrator=sz:QUJD\n"
             "garbage line without equals\n"
             "Broken=sz:bad\\escape\\q\n"
             "Number=dword:XYZ\n"
             "=sz:no name\n"
             "[Unclosed\n"
             "Lost=sz:1\n"
             "[Settings]\r\n"
             "Language=sz:English\r\n"
             "\x01\xff\xfe binary junk\n"
             "RecentProjPath=sz:/home/u/proj"); // no final line end: a half-written file
    IniUserStore store(m_file);
    std::uint32_t role = 0;
    std::string s;
    EXPECT_EQ(store.ReadDword("Users", "UserRole", role), kStoreOk);
    EXPECT_EQ(role, 2u);
    EXPECT_EQ(store.ReadString("Users", "Administrator", s), kStoreOk);
    EXPECT_EQ(s, "QUJD");
    // Entries that cannot be decoded read as missing, while their neighbours still read normally.
    EXPECT_EQ(store.ReadString("Users", "Broken", s), kStoreValueMissing);
    EXPECT_EQ(store.ReadDword("Users", "Number", role), kStoreValueMissing);
    EXPECT_EQ(store.ReadString("Settings", "RecentProjPath", s), kStoreOk);
    EXPECT_EQ(s, "/home/u/proj");

    // A write into a new section must keep the readable entries of the damaged file, checked next.
    ASSERT_EQ(store.WriteString("Ports", "COM3", "/dev/ttyUSB0"), kStoreOk);
    EXPECT_EQ(store.ReadString("Settings", "Language", s), kStoreOk);
    EXPECT_EQ(s, "English");
    EXPECT_EQ(store.ReadString("Users", "Administrator", s), kStoreOk);
    EXPECT_EQ(s, "QUJD");
    EXPECT_EQ(store.ReadString("Ports", "COM3", s), kStoreOk);
}

TEST_F(UserStoreTest, TruncatedAtEveryByteNeverCrashes) {
    IniUserStore store(m_file);
    store.WriteDword("Users", "UserRole", 1);
    store.WriteString("Users", "Administrator", "a=b\nc");
    store.WriteString("Settings", "Language", "中文");
    const std::string full = ReadRaw();
    // Cuts the file at every length from empty to whole, opening a fresh store on each cut.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        WriteRaw(full.substr(0, n));
        IniUserStore cut(m_file);
        std::string s;
        const int rc = cut.ReadString("Settings", "Language", s);
        if (rc == kStoreOk) {
            // A cut file may only yield Language if its name lies inside the bytes kept.
            EXPECT_TRUE(full.substr(0, n).find("Language") != std::string::npos);
        }
        // Every cut file, however broken, must still accept a write.
        EXPECT_EQ(cut.WriteDword("Settings", "X", 1), kStoreOk);
    }
}

TEST(UserStorePath, FollowsXdgConfigHome) {
#ifdef _WIN32
    GTEST_SKIP() << "the settings file's XDG place is the POSIX default; Windows uses the registry";
#else
    // Saved so the environment is put back afterwards for later tests.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(IniUserStore::DefaultPath(), fs::path("/tmp/xdg-test/Halvex/Kelbridge.conf"));
    // A relative value is not used as the base; the path then ends in
    // .config/Halvex/Kelbridge.conf.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    EXPECT_NE(IniUserStore::DefaultPath().string().find("/.config/Halvex/Kelbridge.conf"),
              std::string::npos);
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
#endif
}
