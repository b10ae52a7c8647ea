// The simulator's TCP line: a listening socket on the loopback address and one client at a time.

#include "ModuleSimulator.h"

#include "link/ModbusFrame.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kel {

namespace {

// Reads the steady clock in milliseconds, so the send deadline and the silence timing are not
// moved by changes to the wall clock.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sets close-on-exec and O_NONBLOCK. It is used on the listening socket, both wake-pipe ends and
// every accepted client, so accept, recv, send and the pipe drain return at once instead of
// stalling the serving loop.
void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

bool ModuleSimulator::StartListener(SimNetKind kind, int tcpPort, std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        // CloseTerminal also closes both wake-pipe ends, so a failure after the pipe was made
        // leaves no descriptor open.
        CloseListener();
        CloseTerminal();
        return false;
    };
    // The range is checked before the cast to uint16_t, so a port such as 70000 is refused rather
    // than truncated; errno is set so the message carries strerror's text.
    if (tcpPort < 0 || tcpPort > 65535) {
        errno = EINVAL;
        return fail("port number");
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0)
        return fail("socket");
    NonBlocking(m_listen);
    // A test that starts again at once on the same port must not find it taken.
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // the loopback address only
    address.sin_port = htons(static_cast<std::uint16_t>(tcpPort));
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return fail("bind 127.0.0.1");
    if (::listen(m_listen, 8) != 0)
        return fail("listen");
    socklen_t length = sizeof(address);
    if (::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail("getsockname");
    // Another thread writes to this pipe to break the blocking poll in ServeNetwork; being
    // non-blocking, the read end can be drained until empty.
    if (::pipe(m_wake) != 0)
        return fail("pipe");
    for (int fd : m_wake)
        NonBlocking(fd);
    m_netKind = kind;
    m_listenPort = ntohs(address.sin_port);
    m_clients = 0;
    m_dropClient = false;
    m_path = std::string(kind == SimNetKind::kModbusTcp ? "modbus-tcp" : "tcp") +
             "://127.0.0.1:" + std::to_string(m_listenPort);
    return true;
}

// Clearing pending keeps one client's partial request from being joined to the next client's
// bytes. m_dropClient is reset under m_pauseMutex before notifying, so whoever waits on
// m_pauseWake sees the flag already cleared.
void ModuleSimulator::CloseClient(std::vector<std::uint8_t>& pending) {
    if (m_client >= 0)
        ::close(m_client);
    m_client = -1;
    pending.clear();
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_dropClient = false;
    }
    m_pauseWake.notify_all();
}

void ModuleSimulator::CloseListener() {
    for (int* fd : {&m_client, &m_listen}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_listenPort = 0;
}

void ModuleSimulator::SendClient(const std::uint8_t* data, std::size_t count) {
    const long long deadline = NowMs() + 1000;
    std::size_t done = 0;
    while (done < count && m_running && m_client >= 0) {
        // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE; the failure comes back
        // as an error instead.
        const ssize_t n = ::send(m_client, data + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return; // the client has gone; the serving loop notices
        if (NowMs() > deadline)
            return; // nobody reads: the reply is lost
        pollfd p{m_client, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

void ModuleSimulator::ServeNetwork() {
    std::vector<std::uint8_t> in;
    long long lastByte = 0;
    // A tunnel's frames end only by a pause of kSilenceMs, so it needs a timeout; Modbus TCP
    // requests are delimited by ProcessMbap, and poll waits without one.
    const bool tunnel = m_netKind == SimNetKind::kTunnel;
    while (m_running) {
        if (m_dropClient)
            CloseClient(in);
        int timeout = -1;
        if (tunnel && !in.empty())
            timeout = static_cast<int>(std::max(0LL, lastByte + kSilenceMs - NowMs()));
        // While no client is connected the listening socket is watched instead, so only one client
        // is served and later connections wait in the backlog.
        pollfd p[2] = {{m_wake[0], POLLIN, 0}, {m_client >= 0 ? m_client : m_listen, POLLIN, 0}};
        const int r = ::poll(p, 2, timeout);
        if (!m_running)
            break;
        if (p[0].revents & POLLIN) {
            // Stop or DropClient: both are looked at above.
            char scrap[16];
            // The wake pipe is drained fully so the next poll does not return at once; continue
            // goes back to the m_dropClient and m_running checks.
            while (::read(m_wake[0], scrap, sizeof(scrap)) > 0) {
            }
            continue;
        }
        if (r < 0)
            continue;
        // Poll can only time out with a timeout set, that is, on a tunnel with pending bytes whose
        // silence has ended a frame.
        if (r == 0) {
            if (tunnel && !in.empty())
                LinePaused(in);
            continue;
        }
        if (m_client < 0) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0) {
                NonBlocking(fd);
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                m_client = fd;
                ++m_clients;
                in.clear();
            }
            continue;
        }
        std::uint8_t buf[512];
        const ssize_t n = ::recv(m_client, buf, sizeof(buf), 0);
        if (n > 0) {
            Echo(buf, static_cast<std::size_t>(n)); // a tunnel's line only
            in.insert(in.end(), buf, buf + n);
            lastByte = NowMs();
            if (tunnel)
                Process(in);
            else
                ProcessMbap(in);
            continue;
        }
        // recv returns 0 when the peer closes; that case falls through to CloseClient along with
        // every other error.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        CloseClient(in); // the client has gone: serve the next one
    }
    CloseClient(in);
}

} // namespace kel
