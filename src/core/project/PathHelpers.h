#pragma once
// Path helpers on UTF-8 paths with the platform's separators ('/' on POSIX; '\' and '/' on
// Windows).

#include <string>

namespace kel {

// The text before the last separator; empty when the path has none.
std::string FolderOf(const std::string& path);
// The last component without its extension: up to and including its last dot with all trailing
// dots then removed ("a.b.kelproj" gives "a.b"); a component without a dot is returned whole.
std::string FileTitleOf(const std::string& path);
// The path with exactly one separator appended when it does not already end in one.
std::string SetTrailingBackslash(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when an entry matching the pattern (wildcards * and ? in the last component) exists and is
// not a folder.
bool FileExists(const std::string& pattern);
// Creates every missing folder along the path. Folders that exist already are fine; an empty
// path or a creation that fails gives false.
bool CreateFolderChain(const std::string& path);
// True for a name that stays inside the folder it is joined to: not empty, not "." or "..", and
// free of separators, drive colons and control characters.
bool IsPlainFileName(const std::string& name);

// Native separator of this platform.
char PathSeparator();

} // namespace kel
