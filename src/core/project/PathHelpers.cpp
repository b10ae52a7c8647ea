/*
 * String helpers for UTF-8 paths. On Windows both slashes count as separators and a backslash is
 * appended; elsewhere only '/' is used. They split a path into folder and title, test for files
 * and folders, and match wildcard leaves against a folder's entries. CreateFolderChain builds a
 * chain of folders one level at a time, and IsPlainFileName rejects names that could leave a
 * folder.
 */
#include "project/PathHelpers.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <shlwapi.h>
#else
#include <fnmatch.h>
#endif

namespace fs = std::filesystem;

namespace kel {

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::size_t LastSeparator(const std::string& path) {
    // Counts down with i-- > 0 so the unsigned index never wraps. An empty path gives npos.
    for (std::size_t i = path.size(); i-- > 0;)
        if (IsSeparator(path[i]))
            return i;
    return std::string::npos;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
#ifdef _WIN32
    // The wide form: the names are UTF-8, which the ANSI form would read in the code page.
    return PathMatchSpecW(fs::u8path(name).c_str(), fs::u8path(pattern).c_str()) != FALSE;
#else
    // FNM_PERIOD makes a leading dot match only a literal dot, so "*" does not match ".hidden".
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
#endif
}

} // namespace

char PathSeparator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string FolderOf(const std::string& path) {
    const auto pos = LastSeparator(path);
    // "a/b/c.txt" gives "a/b", "c.txt" gives "", and "/x" also gives "", losing the root.
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string FileTitleOf(const std::string& path) {
    const auto pos = LastSeparator(path);
    std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return name;
    // "a.b.kelproj" gives "a.b". "n..txt" first becomes "n.", then the trailing dots are stripped,
    // giving "n". ".hidden" gives "".
    name.erase(dot);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

std::string SetTrailingBackslash(const std::string& path) {
    if (!path.empty() && IsSeparator(path.back()))
        return path;
    // An empty path becomes a lone separator.
    return path + PathSeparator();
}

bool DirectoryExists(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    return fs::is_directory(fs::u8path(path), ec);
}

bool FileExists(const std::string& pattern) {
    if (pattern.empty())
        return false;
    const std::string folder = FolderOf(pattern);
    const auto sep = LastSeparator(pattern);
    const std::string leaf = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
    // The leaf is empty when the pattern ends in a separator.
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    std::error_code ec;
    // Without wildcards the path is checked directly; directories and status errors count as not
    // existing.
    if (leaf.find_first_of("*?") == std::string::npos) {
        const auto st = fs::status(fs::u8path(pattern), ec);
        return !ec && fs::exists(st) && !fs::is_directory(st);
    }
    const fs::path dir = folder.empty() ? fs::path(".") : fs::u8path(folder);
    // An error stops the listing, and the result is then false.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        if (WildcardMatch(leaf, name) && !it->is_directory(ec))
            return true;
    }
    return false;
}

bool CreateFolderChain(const std::string& path) {
    if (path.empty())
        return false;
    const std::string full = SetTrailingBackslash(path);
    // Each separator ends one folder of the chain. The root ("/") and a drive ("C:") are never
    // created.
    for (std::size_t i = 1; i < full.size(); ++i) {
        if (!IsSeparator(full[i]))
            continue;
        const std::string part = full.substr(0, i);
#ifdef _WIN32
        if (part.size() == 2 && part[1] == ':')
            continue;
#endif
        if (DirectoryExists(part))
            continue;
        std::error_code ec;
        fs::create_directory(fs::u8path(part), ec);
        // Checks again rather than trusting ec, so a folder created at the same moment by someone
        // else still counts as success.
        if (!DirectoryExists(part))
            return false;
    }
    return true;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Rejects control characters, both platforms' separators and ':', so the name cannot name
        // a drive or leave its folder.
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

} // namespace kel
