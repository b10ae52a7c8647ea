#include "engine/CCmdModBus.h"

#include "data/CKelIOData.h"
#include "link/LinkResult.h"

#include <chrono>
#include <cstdio>

namespace kel {

namespace {

void SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsDigital(const CQorDataBase* station) {
    return station->m_nModel == kModelDio32;
}

// Element names as the link expects them: X and Y numbers in octal, D in decimal.
void ElementName(char* out, std::size_t size, char prefix, unsigned number) {
    std::snprintf(out, size, prefix == 'D' ? "%c%u" : "%c%o", prefix, number);
}

} // namespace

std::uint8_t CCmdBase::CanSend(CQorDataBase*) {
    return 1;
}

CCmdModBus::CCmdModBus(ILinkCalls& link, const Timing& timing) : m_link(link), m_timing(timing) {
    m_running = true;
    m_worker = std::thread([this] { WorkerLoop(); });
}

CCmdModBus::~CCmdModBus() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_running = false;
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    ClosePort();
}

void CCmdModBus::Attach(ICmdListener* target, SerialSettings* settings) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_target = target;
    m_settings = settings;
}

void CCmdModBus::Post(CQorDataBase* station, int kind, bool priority) {
    static const int kDownload[] = {1, 2, 3, 4, 5};
    static const int kUpload[] = {33, 34, 35, 36, 37};
    static const int kMonitor[] = {39, 40, 41, 42};
    static const int kReset[] = {17};
    static const int kSave[] = {18};

    const int* codes = nullptr;
    int n = 0;
    switch (kind) {
    case kCmdDownload:
        codes = kDownload, n = 5;
        break;
    case kCmdUpload:
        codes = kUpload, n = 5;
        break;
    case kCmdMonitor:
        codes = kMonitor, n = 4;
        break;
    case kCmdReset:
        codes = kReset, n = 1;
        break;
    case kCmdSave:
        codes = kSave, n = 1;
        break;
    default:
        return;
    }

    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (kind == kCmdMonitor && m_lossUnacknowledged)
            return; // a pass the front end fed before it learnt that the port went
        m_lossUnacknowledged = false;
        for (int i = 0; i < n; ++i) {
            CMDINFO cmd{codes[i], station};
            if (kind == kCmdMonitor && priority) {
                // Each code goes right behind the head, so they run 42, 41, 40, 39 before
                // everything else still queued. An empty queue gets an empty head in front,
                // which the worker discards.
                if (m_queue.empty())
                    m_queue.push_back(CMDINFO{});
                m_queue.insert(m_queue.begin() + 1, cmd);
            } else {
                m_queue.push_back(cmd);
            }
        }
    }
    m_queueChanged.notify_all();
    if (kind == kCmdReset || kind == kCmdSave)
        WaitUntilIdle();
}

bool CCmdModBus::WaitUntilIdle(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (QueueSize() == 0)
            return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        SleepMs(m_timing.waitPollMs);
    }
}

void CCmdModBus::ClearQueue() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
    m_queue.shrink_to_fit();
}

std::size_t CCmdModBus::QueueSize() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

void CCmdModBus::RemoveStation(const CQorDataBase* station) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // The head stays while it is being executed; the worker removes it when it ends.
            for (std::size_t i = m_queue.size(); i-- > 0;) {
                if (m_queue[i].station == station && !(i == 0 && m_currentStation == station))
                    m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (m_currentStation != station)
                return;
        }
        SleepMs(5);
    }
}

void CCmdModBus::ClosePort() {
    std::lock_guard<std::mutex> link(m_linkMutex);
    if (m_linkOpen) {
        m_link.Close(m_openPort);
        m_linkOpen = false;
    }
}

void CCmdModBus::ReadIdent(int station, std::uint16_t& high, std::uint16_t& low) {
    std::uint16_t words[2] = {0, 0};
    const int rc = m_link.ReadWords(SettingsPort(), station, "D4094", 2, words);
    if (rc != 0)
        throw rc;
    high = words[1];
    low = words[0];
}

int CCmdModBus::SettingsPort() const {
    return m_settings ? m_settings->Port : 0;
}

void CCmdModBus::WorkerLoop() {
    while (m_running) {
        bool any;
        {
            // An idle worker looks at the queue every idlePollMs, and at once when a command is
            // posted, so a new command does not wait out the rest of an idle pause.
            std::unique_lock<std::mutex> lock(m_queueMutex);
            any = m_queueChanged.wait_for(lock, std::chrono::milliseconds(m_timing.idlePollMs),
                                          [this] { return !m_queue.empty() || !m_running; });
        }
        if (any && m_running)
            ExecuteHead();
    }
}

void CCmdModBus::ExecuteHead() {
    CMDINFO head;
    ICmdListener* target;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_queue.empty() && m_queue.front().station == nullptr)
            m_queue.pop_front();
        if (m_queue.empty())
            return;
        head = m_queue.front();
        m_currentCode = head.code;
        m_currentStation = head.station;
        target = m_target;
    }
    m_lastOk = false;

    try {
        Transfer(head.station, head.code);
    } catch (int result) {
        // The desktop program reports every failure alike; the command line names the reason.
        const int monitoring = head.station->m_bMonitoring;
        if (result == 94 && PortLost()) {
            // Nothing queued can pass a device that went away, whichever station it is for: one
            // report for the line instead of one per station, and the port closed, so the next
            // command opens it afresh (the adapter may be back by then).
            DropAllAfterLoss();
            ClosePort();
            result = MB_PORT_LOST;
        } else {
            // The line garbled the request on its way out: worth telling apart from a silent
            // station, since the cure is the wiring or the port's echo setting.
            if (result == 94 && EchoFaulted())
                result = MB_LINE_ECHO_FAULT;
            FailStation(head.station);
        }
        if (target)
            target->OnCommandFailedWith(head.station, monitoring, result);
        return;
    }

    m_lastOk = true;
    bool pause = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // When the main thread emptied the queue meanwhile, there is nothing to remove.
        if (!m_queue.empty() && m_queue.front().station == head.station &&
            m_queue.front().code == head.code) {
            m_queue.pop_front();
            pause = m_queue.empty();
        }
        m_currentStation = nullptr;
    }
    if (pause)
        SleepMs(m_timing.lastCommandMs);
    if (target)
        target->OnCommandDone(head.station, head.code);
}

bool CCmdModBus::EchoFaulted() {
    std::lock_guard<std::mutex> link(m_linkMutex);
    return m_linkOpen && m_link.EchoFaulted(m_openPort);
}

bool CCmdModBus::PortLost() {
    std::lock_guard<std::mutex> link(m_linkMutex);
    return m_linkOpen && m_link.PortLost(m_openPort);
}

void CCmdModBus::AcknowledgePortLoss() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_lossUnacknowledged = false;
}

bool CCmdModBus::PortLossUnacknowledged() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_lossUnacknowledged;
}

void CCmdModBus::DropAllAfterLoss() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_lossUnacknowledged = true;
    m_queue.clear();
    m_currentStation = nullptr;
}

void CCmdModBus::FailStation(CQorDataBase* station) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const auto failed = station->m_nStation;
    for (std::size_t i = m_queue.size(); i-- > 0;) {
        const CQorDataBase* s = m_queue[i].station;
        if (s && s->m_nStation == failed)
            m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
    m_currentStation = nullptr;
}

void CCmdModBus::Transfer(CQorDataBase* station, int code) {
    int port;
    {
        // Opening is guarded against the main thread's ClosePort; the data calls themselves are
        // serialised by the link, so a close waits for the call in progress, never for a whole
        // transfer.
        std::lock_guard<std::mutex> link(m_linkMutex);
        if (!m_linkOpen) {
            if (!m_settings)
                throw 96;
            const SerialSettings s = *m_settings;
            const int rc = m_link.Open(s.Port, s.BaudRate, s.ByteSize, s.StopBit, s.Parity, s.Mode,
                                       s.Attempts, s.TimeoutMs);
            if (rc != 0)
                throw rc;
            m_openPort = s.Port;
            m_linkOpen = true;
        }
        port = m_openPort;
    }
    const int slave = station->m_nStation;
    const auto step = static_cast<std::uint16_t>(code);
    const int perBlock = station->GetMaxPerTransfer();
    const bool digital = IsDigital(station);
    char name[16];

    // Runs count elements from start as full blocks of perBlock, each followed by a short pause,
    // and one last partial block without a pause.
    auto inBlocks = [&](std::uint16_t start, int count, auto&& call) {
        const int full = count / perBlock;
        const int rest = count % perBlock;
        for (int k = 0; k <= full; ++k) {
            const int n = k < full ? perBlock : rest;
            if (n == 0)
                break;
            call(start + k * perBlock, k * perBlock, n);
            if (k < full) {
                SleepMs(m_timing.blockPauseMs);
            }
        }
    };

    if (code < 32) {
        std::uint16_t start = 0;
        if (digital && code == 1) {
            const int count = station->GetWriteBits(step, m_bits, start);
            inBlocks(start, count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, 'Y', element);
                const int rc = m_link.WriteBits(port, slave, name, n, m_bits + offset);
                // A write answered with exception 4 is taken as done: the modules answer a
                // write of a register they accept but do not keep that way.
                if (rc != 0 && rc != 4)
                    throw rc;
            });
        } else {
            const int count = station->GetWriteWords(step, m_words, start);
            inBlocks(start, count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, 'D', element);
                const int rc = m_link.WriteWords(port, slave, name, n, m_words + offset);
                if (rc != 0 && rc != 4)
                    throw rc;
            });
        }
    } else if (code > 32) {
        std::uint16_t start = 0;
        int count = 0;
        station->GetReadBlock(step, start, count);
        const bool bits = digital && (code == 33 || code == 39 || code == 40);
        if (bits) {
            const char prefix = code == 39 ? 'X' : 'Y';
            inBlocks(start, count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, prefix, element);
                const int rc = m_link.ReadBits(port, slave, name, n, m_bits + offset);
                if (rc != 0)
                    throw rc;
            });
            station->PutReadBits(step, m_bits);
        } else {
            inBlocks(start, count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, 'D', element);
                const int rc = m_link.ReadWords(port, slave, name, n, m_words + offset);
                if (rc != 0)
                    throw rc;
            });
            station->PutReadWords(step, m_words);
        }
    }
}

} // namespace kel
