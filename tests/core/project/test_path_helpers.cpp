/*
 * Tests the path helpers on plain strings and on a temporary folder tree. Folder and title
 * splitting and the trailing separator are checked on literal paths. File names are checked for
 * rejection of separators, drive colons, line breaks and dot-only names. The disk test checks
 * folder chains, file and folder existence, and wildcard matching.
 */
#include "project/PathHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace kel;
namespace fs = std::filesystem;

// Per these cases, the title drops the final extension and any dots left at its end:
// "abc..kelproj" and "abc." both give "abc", while "a.b.kelproj" keeps its inner dot.
TEST(PathHelpers, FolderAndTitle) {
    struct Case {
        const char* path;
        const char* folder;
        const char* title;
    };
    const Case cases[] = {
        {"/work/abc/abc.kelproj", "/work/abc", "abc"},
        {"/P/a.b.kelproj", "/P", "a.b"},
        {"/P/abc", "/P", "abc"},
        {"/P/abc..kelproj", "/P", "abc"},
        {"/P/abc.", "/P", "abc"},
        {"abc.kelproj", "", "abc"},
        {"/P/", "/P", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(FileTitleOf(c.path), c.title) << c.path;
    }
    // A forward slash already at the end counts as a separator, so "/a/b/" comes back unchanged;
    // otherwise the native separator is appended.
    EXPECT_EQ(SetTrailingBackslash("/a/b"), std::string("/a/b") + PathSeparator()); // native
    EXPECT_EQ(SetTrailingBackslash("/a/b/"), "/a/b/");
}

// The accepted names show that non-ASCII text and dots inside or at either end of a longer name
// are allowed. Only the exact names "." and ".." are refused, along with any name holding a
// separator of either kind, a colon or a newline.
TEST(PathHelpers, PlainFileNames) {
    for (const char* ok : {"20171103_142530", "a.b", "Stätion 中", "..x", "x.."})
        EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b", "C:x", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST(PathHelpers, FoldersAndFilesOnDisk) {
    // A random suffix from random_device keeps parallel or repeated runs from sharing a folder.
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("kelpath-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    const std::string root = tmp.u8string();

    EXPECT_FALSE(CreateFolderChain(""));
    const std::string deep = root + "/a/b/c";
    EXPECT_TRUE(CreateFolderChain(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(CreateFolderChain(deep + "/")) << "an existing chain is fine";
    std::ofstream(root + "/a/file.kelproj") << "x";
    EXPECT_FALSE(CreateFolderChain(root + "/a/file.kelproj/sub")) << "a file blocks the chain";

    EXPECT_TRUE(FileExists(root + "/a/file.kelproj"));
    EXPECT_TRUE(FileExists(root + "/a/*.kelproj"));
    EXPECT_FALSE(FileExists(root + "/a/*.xml"));
    EXPECT_FALSE(FileExists(root + "/a/b")) << "a folder is not a file";
    // In a/ the single-character pattern could only match the folder b, and folders never count as
    // files here, so nothing matches.
    EXPECT_FALSE(FileExists(root + "/a/?"));
    EXPECT_FALSE(DirectoryExists(root + "/a/file.kelproj"));
    EXPECT_FALSE(DirectoryExists(""));
    fs::remove_all(root);
}
