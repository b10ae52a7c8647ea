// The simulator's own line: a pseudo-terminal pair, served through its master side.

#include "ModuleSimulator.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kel {

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

int BaudOf(speed_t speed) {
    switch (speed) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

} // namespace

bool ModuleSimulator::HasPseudoTerminals() {
    return true;
}

bool ModuleSimulator::TerminalLineMatches() {
    SimLineSettings required;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        required = m_required;
    }
    if (required.baud == 0 && required.parity < 0)
        return true;
    // The master side reports the settings the slave side was given, except that the
    // pseudo-terminal forces 8 data bits and clears PARENB; PARODD and the input flags stay.
    termios tio{};
    if (::tcgetattr(m_master, &tio) != 0)
        return false;
    if (required.baud != 0 && BaudOf(::cfgetospeed(&tio)) != required.baud)
        return false;
    if (required.parity >= 0) {
        // PARODD means nothing without parity, so a master that set it meant odd parity.
        const int parity = (tio.c_cflag & PARODD) ? 1 : (tio.c_iflag & INPCK) ? 2 : 0;
        if (parity != required.parity)
            return false;
    }
    return true;
}

bool ModuleSimulator::StartTerminal(std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        CloseTerminal();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof(name)) != 0)
        return fail("ptsname_r");
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Holding the slave side open keeps the line up between a master's close and its next open;
    // otherwise the master side would report a hang-up.
    m_slaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slaveKeep < 0)
        return fail("open slave");
    MakeRaw(m_slaveKeep);
    if (::pipe(m_wake) != 0)
        return fail("pipe");
    for (int fd : m_wake)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_path = name;
    return true;
}

void ModuleSimulator::WakeTerminal() {
    if (m_wake[1] < 0)
        return;
    const char c = 'x';
    if (::write(m_wake[1], &c, 1) < 0) {
        // the thread still sees m_running at its next wake-up
    }
}

void ModuleSimulator::CloseTerminal() {
    for (int* fd : {&m_master, &m_slaveKeep, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void ModuleSimulator::SendTerminal(const std::uint8_t* data, std::size_t count) {
    const long long deadline = NowMs() + 1000;
    std::size_t done = 0;
    while (done < count && m_running) {
        const ssize_t n = ::write(m_master, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (NowMs() > deadline)
            return; // nobody reads: the reply is lost, as on a real line
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

void ModuleSimulator::ServeTerminal() {
    std::vector<std::uint8_t> in;
    long long lastByte = 0;
    while (m_running) {
        int timeout = -1;
        if (!in.empty())
            timeout = static_cast<int>(std::max(0LL, lastByte + kSilenceMs - NowMs()));
        pollfd p[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int r = ::poll(p, 2, timeout);
        if (!m_running || (p[1].revents & POLLIN))
            break;
        if (r < 0)
            continue;
        if (p[0].revents & POLLIN) {
            std::uint8_t buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof(buf));
            if (n > 0) {
                Echo(buf, static_cast<std::size_t>(n));
                in.insert(in.end(), buf, buf + n);
                lastByte = NowMs();
                Process(in);
                continue;
            }
        }
        if (p[0].revents & (POLLHUP | POLLERR)) {
            Pause(10); // no slave side open: nothing to serve until one appears
            continue;
        }
        if (r == 0 && !in.empty())
            LinePaused(in);
    }
}

} // namespace kel
