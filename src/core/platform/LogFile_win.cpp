/*
 * Appends log entries through a handle opened with no sharing and places the state folder under
 * LOCALAPPDATA or the temp folder.
 */
#include "platform/LogFile.h"

#include <windows.h>

#include <cstdlib>

namespace kel {

bool AppendToFileExclusively(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec); // a failure shows below
    // No sharing: while one entry is written nobody else has the file open.
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // INVALID_SET_FILE_POINTER is also a legal low position, so it counts as failure only when the
    // last error is set.
    bool ok = ::SetFilePointer(h, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER ||
              ::GetLastError() == NO_ERROR;
    DWORD written = 0;
    // A short write counts as failure even when WriteFile succeeds.
    ok = ok && ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
    ::CloseHandle(h);
    return ok;
}

std::filesystem::path DefaultStateFolder() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    // With LOCALAPPDATA unset or empty, the temp directory is used.
    const std::filesystem::path base =
        local && *local ? std::filesystem::path(local) : std::filesystem::temp_directory_path();
    return base / L"Halvex" / L"Kelbridge";
}

std::filesystem::path DefaultTrafficLogPath() {
    return std::filesystem::path(L"c:\\modbusdll.log");
}

} // namespace kel
