#include "link/TrafficLog.h"

#include "platform/LogFile.h"

#include <cstdio>
#include <system_error>

namespace kel {

TrafficLog::TrafficLog(std::filesystem::path file) : m_file(std::move(file)) {}

std::string TrafficLog::FormatEntry(const char* title, const std::uint8_t* bytes,
                                    std::size_t count) {
    std::string text = "\r\n";
    text += title;
    text += " [" + std::to_string(count) + " bytes]\r\n";
    static const char hex[] = "0123456789ABCDEF";
    text.reserve(text.size() + 3 * count + 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
        text += ' ';
    }
    text += "\r\n";
    // Every character is ASCII, so UTF-16LE is each byte followed by a zero byte.
    std::string wide(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[2 * i] = text[i];
    return wide;
}

void TrafficLog::Log(const char* title, const std::uint8_t* bytes, std::size_t count) {
    try {
        std::error_code ec;
        // The whole size is compared: a log that somehow grew past 4 GiB still starts afresh.
        const auto size = std::filesystem::file_size(m_file, ec);
        if (!ec && size > kSizeCap)
            std::filesystem::remove(m_file, ec);
        AppendToFileExclusively(m_file, FormatEntry(title, bytes, count));
    } catch (...) {
        // No memory for the entry: it is dropped, the transaction goes on.
    }
}

std::filesystem::path TrafficLog::DefaultPath() {
    return DefaultTrafficLogPath();
}

} // namespace kel
