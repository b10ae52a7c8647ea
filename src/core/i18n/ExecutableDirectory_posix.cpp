/*
 * Finds the running executable's folder on Linux by reading the /proc/self/exe link; empty when it
 * cannot be read.
 */
#include "i18n/LanguageFile.h"

#include <system_error>

namespace kel {
namespace PieLang {

std::filesystem::path ExecutableDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace PieLang
} // namespace kel
