#include "platform/VirtualLine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kScheme[] = "virtual://";
constexpr std::size_t kSchemeLength = sizeof(kScheme) - 1;

// The registry key of an endpoint: the scheme in lower case, the name as given.
std::string KeyOf(const std::string& endpoint) {
    return kScheme + endpoint.substr(kSchemeLength);
}

} // namespace

struct VirtualLineState {
    std::string endpoint;
    std::mutex mutex;
    std::condition_variable changed; // bytes came either way, a master came or went, closed
    std::deque<std::uint8_t> toMaster;
    std::deque<std::uint8_t> toOwner;
    bool masterOpen = false;
    bool hadMaster = false;
    SerialLine masterLine;
    std::atomic<bool> closed{false}; // changed under the mutex; read without it by Lost()
};

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<VirtualLineState>> lines;
    unsigned long long lastNumber = 0;
};

// Never destroyed: a line owned by a static object may close after every other static is gone.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::shared_ptr<VirtualLineState> Find(const std::string& endpoint) {
    if (!IsVirtualEndpoint(endpoint))
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.lines.find(KeyOf(endpoint));
    return it == r.lines.end() ? nullptr : it->second.lock();
}

void Append(std::deque<std::uint8_t>& queue, const std::uint8_t* data, std::size_t count) {
    const std::size_t room =
        VirtualLine::kQueueBytes - std::min(queue.size(), VirtualLine::kQueueBytes);
    queue.insert(queue.end(), data, data + std::min(count, room));
}

// Moves up to count bytes from the front of the queue into buffer; returns how many.
std::size_t Take(std::deque<std::uint8_t>& queue, std::uint8_t* buffer, std::size_t count) {
    const std::size_t n = std::min(count, queue.size());
    std::copy_n(queue.begin(), n, buffer);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

} // namespace

bool IsVirtualEndpoint(const std::string& text) {
    if (text.size() < kSchemeLength)
        return false;
    for (std::size_t i = 0; i < kSchemeLength; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i])
            return false;
    }
    return true;
}

bool VirtualLineExists(const std::string& endpoint) {
    const auto state = Find(endpoint);
    return state && !state->closed;
}

// --- the owner's end ---------------------------------------------------------------------------

VirtualLine::VirtualLine() : m_state(std::make_shared<VirtualLineState>()) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    m_state->endpoint = kScheme + ("line-" + std::to_string(++r.lastNumber));
    r.lines[m_state->endpoint] = m_state;
}

VirtualLine::~VirtualLine() {
    Close();
}

const std::string& VirtualLine::Endpoint() const {
    return m_state->endpoint;
}

void VirtualLine::Close() {
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.lines.erase(m_state->endpoint);
    }
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->closed = true;
        m_state->toMaster.clear();
        m_state->toOwner.clear();
    }
    m_state->changed.notify_all();
}

int VirtualLine::ReadFromMaster(std::uint8_t* buffer, std::size_t count, int waitMs) {
    VirtualLineState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto ready = [&s] { return s.closed || !s.toOwner.empty(); };
    if (waitMs < 0)
        s.changed.wait(lock, ready);
    else
        s.changed.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
    if (s.closed)
        return -1;
    return static_cast<int>(Take(s.toOwner, buffer, count));
}

void VirtualLine::WriteToMaster(const std::uint8_t* data, std::size_t count) {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->closed || !m_state->masterOpen)
            return;
        Append(m_state->toMaster, data, count);
    }
    m_state->changed.notify_all();
}

bool VirtualLine::MasterLine(SerialLine& line) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->hadMaster)
        return false;
    line = m_state->masterLine;
    return true;
}

// --- the master's end --------------------------------------------------------------------------

VirtualLineDevice::~VirtualLineDevice() {
    Close();
}

bool VirtualLineDevice::Open(const std::string& endpoint, const SerialLine& line,
                             std::string& error) {
    Close();
    error.clear();
    auto state = Find(endpoint);
    if (!state) {
        error = "no such device (no simulated line of that name is running)";
        return false;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->closed) {
        error = "no such device (no simulated line of that name is running)";
        return false;
    }
    if (state->masterOpen) {
        error = "device is in use by another program";
        return false;
    }
    state->masterOpen = true;
    state->hadMaster = true;
    state->masterLine = line;
    state->toMaster.clear(); // as a port flushes its queue when opened
    m_state = std::move(state);
    return true;
}

void VirtualLineDevice::Close() {
    if (!m_state)
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->masterOpen = false;
    }
    m_state->changed.notify_all();
    m_state.reset();
}

bool VirtualLineDevice::IsOpen() const {
    return m_state != nullptr;
}

bool VirtualLineDevice::Lost() const {
    return m_state && m_state->closed;
}

void VirtualLineDevice::Purge() {
    if (!m_state)
        return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->toMaster.clear();
}

bool VirtualLineDevice::Write(const std::uint8_t* data, std::size_t count) {
    if (!m_state)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->closed)
            return false;
        Append(m_state->toOwner, data, count);
    }
    m_state->changed.notify_all();
    return true;
}

int VirtualLineDevice::Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done,
                            TimePoint from, int maxWaitMs) {
    if (!m_state)
        return -1;
    VirtualLineState& s = *m_state;
    // The same rules as a serial port's read on POSIX: the time-outs count from `from` when it
    // lies ahead, and bytes that come before it are taken as they come.
    const ReadDeadlines deadlines(from, count, maxWaitMs);
    TimePoint lastByte = deadlines.start;
    std::size_t got = 0;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (got < count) {
        const TimePoint deadline = deadlines.With(got, lastByte);
        if (Clock::now() >= deadline)
            break;
        if (!s.changed.wait_until(lock, deadline, [&s] { return s.closed || !s.toMaster.empty(); }))
            continue; // the deadline is checked at the top
        if (s.closed)
            return got > 0 ? static_cast<int>(got) : -1; // the owner closed the line: Lost()
        got += Take(s.toMaster, buffer + got, count - got);
        lastByte = Clock::now();
        if (done) {
            // The frame check runs without the line's lock: the owner may go on writing.
            lock.unlock();
            const bool whole = done(got);
            lock.lock();
            if (whole)
                break;
        }
    }
    return static_cast<int>(got);
}

} // namespace kel
