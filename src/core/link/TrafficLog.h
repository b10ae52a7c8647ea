#pragma once
// The link's traffic log: every frame sent and received, and every RTU checksum error, in hex.
// Always on; nothing in the program reads it, field engineers do.
//
// Format (kept byte for byte as engineers' tools expect it): UTF-16LE text without a byte-order
// mark; each entry is "\r\n<title> [<n> bytes]\r\n", then "%02X " per byte, then "\r\n". Titles:
// "Send", "Received", "CRC Error". Before an entry, a file larger than 1 MiB is deleted so the
// entry starts a new file. The file is opened, locked, appended to and closed for every entry.
// Every failure (no folder, no access, locked elsewhere) silently drops the entry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kel {

class TrafficLog {
public:
    explicit TrafficLog(std::filesystem::path file);

    void Log(const char* title, const std::uint8_t* bytes, std::size_t count);

    const std::filesystem::path& FilePath() const { return m_file; }

    // The entry as it is written, UTF-16LE bytes.
    static std::string FormatEntry(const char* title, const std::uint8_t* bytes, std::size_t count);

    // $XDG_STATE_HOME/Halvex/Kelbridge/modbusdll.log, ~/.local/state when XDG_STATE_HOME is unset
    // or not absolute (c:\modbusdll.log on Windows).
    static std::filesystem::path DefaultPath();

    static constexpr std::uintmax_t kSizeCap = 1048576;

private:
    std::filesystem::path m_file;
};

} // namespace kel
