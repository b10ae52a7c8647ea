#include "platform/NetDevice.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// Winsock 2 before anything that pulls in windows.h, which would bring the old Winsock along.
#include <winsock2.h>
#include <ws2tcpip.h>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Winsock is started once per process, when the first network port is opened, and left to the
// process's end.
bool WinsockReady() {
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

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

// The addresses of the endpoint, by the deadline: a numeric address at once, a name on a helper
// thread that the open waits for until the deadline (the resolver has no time-out of its own;
// when the deadline comes first the thread finishes on its own and its answer is dropped).
// Returns getaddrinfo's code; timedOut tells a resolver that did not answer in time.
int Resolve(const NetEndpoint& ep, Clock::time_point deadline, AddrList& out, bool& timedOut) {
    timedOut = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST;
    const std::string service = std::to_string(ep.port);
    addrinfo* list = nullptr;
    const int numeric = ::getaddrinfo(ep.host.c_str(), service.c_str(), &hints, &list);
    if (numeric != EAI_NONAME) {
        out.reset(list);
        return numeric;
    }
    hints.ai_flags = 0;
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
        return WSA_NOT_ENOUGH_MEMORY;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
        timedOut = true;
        return WSATRY_AGAIN;
    }
    out.reset(lookup->list);
    lookup->list = nullptr;
    return lookup->code;
}

NetError::Kind KindOfWsa(int e) {
    switch (e) {
    case WSAECONNREFUSED:
    case WSAECONNRESET:
        return NetError::kRefused;
    case WSAETIMEDOUT:
        return NetError::kNoAnswer;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
        return NetError::kUnreachable;
    default:
        return NetError::kOther;
    }
}

// What a read or write on a connection that is gone fails with.
bool GoneWsa(int e) {
    return e == WSAECONNRESET || e == WSAECONNABORTED || e == WSAENETRESET || e == WSAESHUTDOWN ||
           e == WSAENOTCONN || e == WSAETIMEDOUT || e == WSAEHOSTUNREACH || e == WSAENETUNREACH ||
           e == WSAENETDOWN;
}

std::string WsaText(int e) {
    return "system error " + std::to_string(e);
}

timeval TimevalOf(Clock::duration d) {
    const long long us =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    timeval tv;
    tv.tv_sec = static_cast<long>(us / 1000000);
    tv.tv_usec = static_cast<long>(us % 1000000);
    return tv;
}

// Waits until the socket is readable (or writable), or the deadline: 1 ready, 0 the deadline
// passed, -1 a failure. A failed connection attempt shows in the except set.
int WaitFor(SOCKET s, bool write, Clock::time_point deadline, bool* failed = nullptr) {
    fd_set ready;
    fd_set broken;
    FD_ZERO(&ready);
    FD_ZERO(&broken);
    FD_SET(s, &ready);
    FD_SET(s, &broken);
    timeval tv = TimevalOf(deadline - Clock::now());
    const int r = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &broken, &tv);
    if (r == SOCKET_ERROR)
        return -1;
    if (failed)
        *failed = FD_ISSET(s, &broken) != 0;
    return r > 0 ? 1 : 0;
}

// One connection attempt to one address, by the deadline. Returns the socket, or INVALID_SOCKET
// with the error (0 for a deadline that passed).
SOCKET ConnectOne(const addrinfo& a, Clock::time_point deadline, int& error) {
    const SOCKET s = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    auto fail = [&](int e) {
        ::closesocket(s);
        error = e;
        return INVALID_SOCKET;
    };
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0)
        return fail(::WSAGetLastError());
    if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0)
        return s;
    const int e = ::WSAGetLastError();
    if (e != WSAEWOULDBLOCK && e != WSAEINPROGRESS)
        return fail(e);
    for (;;) {
        if (Clock::now() >= deadline)
            return fail(0);
        bool failed = false;
        const int r = WaitFor(s, true, deadline, &failed);
        if (r < 0)
            return fail(::WSAGetLastError());
        if (r == 0)
            continue; // the deadline is checked at the top
        int soError = 0;
        int length = sizeof(soError);
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0)
            return fail(::WSAGetLastError());
        if (soError != 0 || failed)
            return fail(soError != 0 ? soError : WSAECONNREFUSED);
        return s;
    }
}

} // namespace

struct NetDevice::Impl {
    SOCKET socket = INVALID_SOCKET;
    bool lost = false;
    int allowanceMs = 0;
};

NetDevice::NetDevice() : m_impl(std::make_unique<Impl>()) {}

NetDevice::~NetDevice() {
    Close();
}

bool NetDevice::IsOpen() const {
    return m_impl->socket != INVALID_SOCKET;
}

bool NetDevice::Lost() const {
    return m_impl->lost;
}

int NetDevice::AllowanceMs() const {
    return m_impl->socket != INVALID_SOCKET ? m_impl->allowanceMs : 0;
}

void NetDevice::Close() {
    if (m_impl->socket == INVALID_SOCKET)
        return;
    ::closesocket(m_impl->socket);
    m_impl->socket = INVALID_SOCKET;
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
    if (!WinsockReady())
        return fail(NetError::kOther, 0, "the system's network layer could not be started");

    AddrList addresses;
    bool timedOut = false;
    const int resolved = Resolve(endpoint, deadline, addresses, timedOut);
    if (timedOut)
        return fail(NetError::kUnknownHost, resolved, "no answer from the name service in time");
    if (resolved != 0 || !addresses)
        return fail(NetError::kUnknownHost, resolved, WsaText(resolved));

    // Each address the name has, in the resolver's order, until one takes the connection; the
    // reason of the last one tells why none did.
    int lastError = 0;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        if (Clock::now() >= deadline) {
            lastError = 0;
            break;
        }
        const SOCKET s = ConnectOne(*a, deadline, lastError);
        if (s == INVALID_SOCKET)
            continue;
        // Every frame leaves as it is written, not held back to be joined with the next.
        const BOOL on = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
        ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof(on));
        m_impl->socket = s;
        m_impl->lost = false;
        m_impl->allowanceMs = endpoint.allowanceMs;
        return true;
    }
    if (lastError == 0)
        return fail(NetError::kNoAnswer, 0, "");
    return fail(KindOfWsa(lastError), lastError, WsaText(lastError));
}

void NetDevice::Purge() {
    const SOCKET s = m_impl->socket;
    if (s == INVALID_SOCKET || m_impl->lost)
        return;
    char scrap[512];
    for (;;) {
        const int n = ::recv(s, scrap, sizeof(scrap), 0);
        if (n > 0)
            continue;
        if (n == 0) {
            m_impl->lost = true; // the far end closed the connection
            return;
        }
        const int e = ::WSAGetLastError();
        if (e != WSAEWOULDBLOCK && GoneWsa(e))
            m_impl->lost = true;
        return;
    }
}

bool NetDevice::Write(const std::uint8_t* data, std::size_t count) {
    const SOCKET s = m_impl->socket;
    if (s == INVALID_SOCKET || m_impl->lost)
        return false;
    const auto deadline =
        Clock::now() + milliseconds(kWriteTotalConstantMs + m_impl->allowanceMs +
                                    kWriteTotalPerByteMs * static_cast<long long>(count));
    std::size_t done = 0;
    while (done < count) {
        const int n = ::send(s, reinterpret_cast<const char*>(data + done),
                             static_cast<int>(count - done), 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int e = ::WSAGetLastError();
        if (e != WSAEWOULDBLOCK) {
            if (GoneWsa(e))
                m_impl->lost = true;
            return false;
        }
        if (Clock::now() >= deadline || WaitFor(s, true, deadline) < 0)
            return false;
    }
    return true;
}

int NetDevice::Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done, TimePoint from,
                    int maxWaitMs) {
    const SOCKET s = m_impl->socket;
    if (s == INVALID_SOCKET || m_impl->lost)
        return -1;
    const ReadDeadlines deadlines(from, count, maxWaitMs, m_impl->allowanceMs);
    TimePoint lastByte = deadlines.start;
    std::size_t got = 0;
    while (got < count) {
        const TimePoint now = Clock::now();
        const TimePoint deadline = deadlines.With(got, lastByte);
        if (now >= deadline)
            break;
        const int r = WaitFor(s, false, deadline);
        if (r < 0)
            return got > 0 ? static_cast<int>(got) : -1;
        if (r == 0)
            continue; // the deadline is checked at the top
        const int n =
            ::recv(s, reinterpret_cast<char*>(buffer + got), static_cast<int>(count - got), 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            lastByte = Clock::now();
            if (done && done(got))
                break;
            continue;
        }
        if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK)
            continue;
        // End of the stream or an error: the far end or the network closed the connection.
        m_impl->lost = true;
        return got > 0 ? static_cast<int>(got) : -1;
    }
    return static_cast<int>(got);
}

} // namespace kel
