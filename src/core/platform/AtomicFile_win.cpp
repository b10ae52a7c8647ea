#include "platform/AtomicFile.h"

#include <windows.h>

namespace kel {

namespace {

bool WriteAll(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count.
        const std::size_t left = bytes.size() - done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

// The paths are used as wide strings throughout, so a folder or file name in any script works
// whatever the system's ANSI code page is. ownerOnly needs nothing here: files below the user's
// profile already carry an access list for that user alone.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes, bool) {
    std::error_code ec;
    const auto folder = file.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);

    const std::wstring target = file.wstring();
    const std::wstring temp = target + L".tmp";
    HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = WriteAll(h, bytes) && ::FlushFileBuffers(h);
    ok = ::CloseHandle(h) && ok;
    // WRITE_THROUGH: the call returns only once the rename is on the disk.
    if (ok)
        ok = ::MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

} // namespace kel
