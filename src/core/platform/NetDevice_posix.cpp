#include "platform/NetDevice.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct AddrListFree {
    void operator()(addrinfo* list) const {
        if (list)
            ::freeaddrinfo(list);
    }
};
using AddrList = std::unique_ptr<addrinfo, AddrListFree>;

// A name being resolved on a helper thread, shared by the thread and the open that waits for it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int code = 0;
    addrinfo* list = nullptr;
    ~Lookup() {
        if (list)
            ::freeaddrinfo(list);
    }
};

// The addresses of the endpoint, by the deadline. A numeric address is read at once. A name goes
// to the system's resolver, which has no time-out of its own and may wait many seconds for a
// name service that does not answer: it runs on a helper thread that the open waits for until
// the deadline, and when the deadline comes first the thread finishes on its own and its answer
// is dropped. Returns getaddrinfo's code; timedOut tells a resolver that did not answer in time.
int Resolve(const NetEndpoint& ep, Clock::time_point deadline, AddrList& out, bool& timedOut) {
    timedOut = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string service = std::to_string(ep.port);
    addrinfo* list = nullptr;
    const int numeric = ::getaddrinfo(ep.host.c_str(), service.c_str(), &hints, &list);
    if (numeric != EAI_NONAME) {
        out.reset(list);
        return numeric;
    }
    hints.ai_flags = AI_NUMERICSERV;
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host = ep.host, service, hints] {
            addrinfo* found = nullptr;
            const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->code = code;
            lookup->list = found;
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return EAI_SYSTEM;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
        timedOut = true;
        return EAI_AGAIN;
    }
    out.reset(lookup->list);
    lookup->list = nullptr;
    return lookup->code;
}

NetError::Kind KindOfErrno(int e) {
    switch (e) {
    case ECONNREFUSED:
    case ECONNRESET:
        return NetError::kRefused;
    case ETIMEDOUT:
        return NetError::kNoAnswer;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return NetError::kUnreachable;
    default:
        return NetError::kOther;
    }
}

// What a read or write on a connection that is gone fails with.
bool GoneErrno(int e) {
    return e == ECONNRESET || e == EPIPE || e == ENOTCONN || e == ETIMEDOUT || e == ECONNABORTED ||
           e == EHOSTUNREACH || e == ENETUNREACH || e == ENETDOWN;
}

int CeilMs(Clock::duration d) {
    return static_cast<int>(std::max<long long>(0, std::chrono::ceil<milliseconds>(d).count()));
}

// One connection attempt to one address, by the deadline. Returns the socket, or -1 with the
// error (0 for a deadline that passed).
int ConnectOne(const addrinfo& a, Clock::time_point deadline, int& error) {
    const int fd =
        ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    auto fail = [&](int e) {
        ::close(fd);
        error = e;
        return -1;
    };
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS && errno != EINTR)
        return fail(errno);
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return fail(0);
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, CeilMs(deadline - now));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return fail(errno);
        if (r == 0)
            continue; // the deadline is checked at the top
        int soError = 0;
        socklen_t length = sizeof(soError);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
            return fail(errno);
        if (soError != 0)
            return fail(soError);
        return fd;
    }
}

} // namespace

struct NetDevice::Impl {
    int fd = -1;
    bool lost = false;
    int allowanceMs = 0;
};

NetDevice::NetDevice() : m_impl(std::make_unique<Impl>()) {}

NetDevice::~NetDevice() {
    Close();
}

bool NetDevice::IsOpen() const {
    return m_impl->fd >= 0;
}

bool NetDevice::Lost() const {
    return m_impl->lost;
}

int NetDevice::AllowanceMs() const {
    return m_impl->fd >= 0 ? m_impl->allowanceMs : 0;
}

void NetDevice::Close() {
    if (m_impl->fd < 0)
        return;
    ::close(m_impl->fd);
    m_impl->fd = -1;
    m_impl->lost = false;
    m_impl->allowanceMs = 0;
}

bool NetDevice::Open(const NetEndpoint& endpoint, NetError& error, int connectTimeoutMs) {
    Close();
    error = NetError();
    const auto deadline = Clock::now() + milliseconds(std::max(0, connectTimeoutMs));
    auto fail = [&](NetError::Kind kind, int code, const std::string& systemText) {
        error.kind = kind;
        error.systemCode = code;
        error.text = NetErrorText(kind, endpoint, connectTimeoutMs, systemText);
        return false;
    };

    AddrList addresses;
    bool timedOut = false;
    const int resolved = Resolve(endpoint, deadline, addresses, timedOut);
    if (timedOut)
        return fail(NetError::kUnknownHost, resolved, "no answer from the name service in time");
    if (resolved == EAI_SYSTEM)
        return fail(NetError::kOther, errno, std::strerror(errno));
    if (resolved != 0 || !addresses)
        return fail(NetError::kUnknownHost, resolved, ::gai_strerror(resolved));

    // Each address the name has, in the resolver's order, until one takes the connection; the
    // reason of the last one tells why none did.
    int lastError = 0;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        if (Clock::now() >= deadline) {
            lastError = 0;
            break;
        }
        const int fd = ConnectOne(*a, deadline, lastError);
        if (fd < 0)
            continue;
        // Every frame leaves as it is written, not held back to be joined with the next.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
        m_impl->fd = fd;
        m_impl->lost = false;
        m_impl->allowanceMs = endpoint.allowanceMs;
        return true;
    }
    if (lastError == 0)
        return fail(NetError::kNoAnswer, 0, "");
    return fail(KindOfErrno(lastError), lastError, std::strerror(lastError));
}

void NetDevice::Purge() {
    const int fd = m_impl->fd;
    if (fd < 0 || m_impl->lost)
        return;
    std::uint8_t scrap[512];
    for (;;) {
        const ssize_t n = ::recv(fd, scrap, sizeof(scrap), MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0) {
            m_impl->lost = true; // the far end closed the connection
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && GoneErrno(errno))
            m_impl->lost = true;
        return;
    }
}

bool NetDevice::Write(const std::uint8_t* data, std::size_t count) {
    const int fd = m_impl->fd;
    if (fd < 0 || m_impl->lost)
        return false;
    const auto deadline =
        Clock::now() + milliseconds(kWriteTotalConstantMs + m_impl->allowanceMs +
                                    kWriteTotalPerByteMs * static_cast<long long>(count));
    std::size_t done = 0;
    while (done < count) {
        // No SIGPIPE for a connection the far end has closed: the error says it.
        const ssize_t n = ::send(fd, data + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (GoneErrno(errno))
                m_impl->lost = true;
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, CeilMs(deadline - now)) < 0 && errno != EINTR)
            return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            m_impl->lost = true;
            return false;
        }
    }
    return true;
}

int NetDevice::Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done, TimePoint from,
                    int maxWaitMs) {
    const int fd = m_impl->fd;
    if (fd < 0 || m_impl->lost)
        return -1;
    const ReadDeadlines deadlines(from, count, maxWaitMs, m_impl->allowanceMs);
    TimePoint lastByte = deadlines.start;
    std::size_t got = 0;
    while (got < count) {
        const TimePoint now = Clock::now();
        const TimePoint deadline = deadlines.With(got, lastByte);
        if (now >= deadline)
            break;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, std::max(1, CeilMs(deadline - now)));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return got > 0 ? static_cast<int>(got) : -1;
        }
        if (r == 0)
            continue; // the deadline is checked at the top
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buffer + got, count - got, MSG_DONTWAIT);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                lastByte = Clock::now();
                if (done && done(got))
                    break;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
        }
        // End of the stream or an error: the far end or the network closed the connection.
        m_impl->lost = true;
        return got > 0 ? static_cast<int>(got) : -1;
    }
    return static_cast<int>(got);
}

} // namespace kel
