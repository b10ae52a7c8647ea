/*
 * Appends log entries under an exclusive non-waiting flock and finds the XDG state folder, falling
 * back to the passwd entry and then /tmp.
 */
#include "platform/LogFile.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace kel {

bool AppendToFileExclusively(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    // A failure here is ignored through ec; open then fails and reports it.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    // O_APPEND puts each write at the current end even when other programs append too; 0644
    // applies only when the file is created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // When another process holds the flock, this fails at once and nothing is written; close
    // releases the lock.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    std::size_t done = 0;
    // Partial writes continue from done and EINTR retries; a write returning 0 or another error
    // gives false.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    ::close(fd);
    return ok;
}

std::filesystem::path DefaultStateFolder() {
    std::filesystem::path base;
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only a value starting with '/' counts.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return base / "Halvex" / "Kelbridge";
}

std::filesystem::path DefaultTrafficLogPath() {
    return DefaultStateFolder() / "modbusdll.log";
}

} // namespace kel
