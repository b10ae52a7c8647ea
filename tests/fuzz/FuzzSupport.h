#pragma once
// What the fuzz targets share: a property that fails ends the run with a message (libFuzzer then
// keeps the input that did it), and one scratch folder per process for targets that need files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h> // mkdtemp

namespace kel::fuzz {

// Ends the run when ok is false. `what` says which property failed, in words.
inline void Require(bool ok, const char* what) {
    if (ok)
        return;
    std::fprintf(stderr, "\n*** property failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// A folder made with mkdtemp on first use, below $TMPDIR (else /tmp), never in the repository.
// Removed at a normal exit; after a failure it stays, with the files of the failing input.
inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelfuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        Require(::mkdtemp(buffer.data()) != nullptr, "cannot make the scratch folder");
        std::filesystem::path made(buffer.data());
        static const std::filesystem::path removeAtExit = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return made;
    }();
    return dir;
}

// An empty folder below the scratch folder, emptied again for every input so that nothing of an
// earlier input can change what this one does.
inline std::filesystem::path FreshFolder(const std::string& name) {
    const std::filesystem::path folder = ScratchDir() / name;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    Require(!ec, "cannot make a folder in the scratch folder");
    return folder;
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(static_cast<bool>(out), "cannot write a file in the scratch folder");
}

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A name made only of letters, digits, '_', '-' and '.', not starting with '.', at most 64
// characters: the only names a target lets an input give a file of the scratch folder.
inline bool IsScratchFileName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace kel::fuzz
