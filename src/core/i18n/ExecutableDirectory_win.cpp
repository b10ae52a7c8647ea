/*
 * Finds the running executable's folder on Windows, growing the path buffer until
 * GetModuleFileNameW fits the whole path.
 */
#include "i18n/LanguageFile.h"

#include <windows.h>

#include <string>

namespace kel {
namespace PieLang {

std::filesystem::path ExecutableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // A result equal to the size means the path was cut, so the buffer doubles from 260; once
        // its size reaches 32768 it gives up.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        // Truncated: the path is longer than the buffer.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
}

} // namespace PieLang
} // namespace kel
