#pragma once
// Appending one entry to a log file that several programs may look at, and where the traffic log
// lives on this system.

#include <filesystem>
#include <string>

namespace kel {

// Opens the file without sharing (POSIX: an exclusive flock() taken without waiting), creating it
// and its missing parent folders, appends the bytes and closes it. False when any step fails,
// including when another program holds the file.
bool AppendToFileExclusively(const std::filesystem::path& file, const std::string& bytes);

// Where the programs keep state of their own between runs: POSIX $XDG_STATE_HOME/Halvex/Kelbridge
// (~/.local/state when XDG_STATE_HOME is unset or not absolute), Windows
// %LOCALAPPDATA%\Halvex\Kelbridge.
std::filesystem::path DefaultStateFolder();

// POSIX: $XDG_STATE_HOME/Halvex/Kelbridge/modbusdll.log (~/.local/state when XDG_STATE_HOME is
// unset or not absolute). Windows: c:\modbusdll.log, where field engineers look for it.
std::filesystem::path DefaultTrafficLogPath();

} // namespace kel
