/*
 * Opens and closes a --output file. Opening truncates it and, for CSV, writes the UTF-8 byte-order
 * mark. Closing reports whether all buffered output reached the file.
 */
#include "CliOutput.h"

#include "i18n/TextConverter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kel {

namespace {
std::string Reason() {
    return errno != 0 ? std::strerror(errno) : "write failed";
}
} // namespace

bool OpenOutputFile(const std::string& path, bool csv, std::ofstream& file, std::string& error) {
    // Cleared first, so Reason reports this call's system error, or "write failed" when the stream
    // failed without one.
    errno = 0;
    file.open(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!file) {
        error = Reason();
        return false;
    }
    if (csv)
        file.write(kUtf8Bom.data(), static_cast<std::streamsize>(kUtf8Bom.size()));
    return true;
}

bool CloseOutputFile(std::ofstream& file, std::string& error) {
    errno = 0;
    file.flush();
    const bool ok = static_cast<bool>(file);
    if (!ok)
        error = Reason();
    file.close();
    return ok && !file.fail();
}

} // namespace kel
