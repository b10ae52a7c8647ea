#include "engine/CCmdModBus.h"

#include "data/CKelIOData.h"
#include "link/LinkResult.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>

namespace kel {

namespace {

void SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <typename Clock> std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

bool IsDigital(const CQorDataBase* station) {
    return station->m_nModel == kModelDio32;
}

// Element names as the link expects them: X and Y numbers in octal, D in decimal.
void ElementName(char* out, std::size_t size, char prefix, unsigned number) {
    std::snprintf(out, size, prefix == 'D' ? "%c%u" : "%c%o", prefix, number);
}

// Room for any block a step moves: the data objects fill at most 60 elements, and read blocks
// are bounded by what one step reads.
constexpr int kBlockRoom = 256;

// One step of a station as the worker will run it, taken from the station now.
CMDINFO CommandOf(CQorDataBase* station, int code) {
    CMDINFO cmd;
    cmd.code = code;
    cmd.station = KeyOf(station);
    cmd.monitoring = station->m_bMonitoring;
    cmd.model = station->m_nModel;
    cmd.digital = IsDigital(station);
    cmd.perBlock = std::max(1, station->GetMaxPerTransfer());
    const auto step = static_cast<std::uint16_t>(code);
    if (code < 32) {
        if (cmd.digital && code == 1) {
            cmd.bits.assign(kBlockRoom, 0);
            cmd.count = station->GetWriteBits(step, cmd.bits.data(), cmd.start);
            cmd.bits.resize(static_cast<std::size_t>(std::max(cmd.count, 0)));
        } else {
            cmd.words.assign(kBlockRoom, 0);
            cmd.count = station->GetWriteWords(step, cmd.words.data(), cmd.start);
            cmd.words.resize(static_cast<std::size_t>(std::max(cmd.count, 0)));
        }
    } else if (code > 32 && code != kStepIdentify) {
        station->GetReadBlock(step, cmd.start, cmd.count);
    }
    return cmd;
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
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    CloseLink(); // the worker is gone: this thread is the only one left
}

void CCmdModBus::Attach(ICmdListener* target, SerialSettings* settings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = target;
    m_settings = settings;
}

void CCmdModBus::Post(CQorDataBase* station, int kind, bool priority) {
    static const int kDownload[] = {1, 2, 3, 4, 5};
    static const int kUpload[] = {33, 34, 35, 36, 37};
    static const int kMonitor[] = {39, 40, 41, 42};
    static const int kReset[] = {17};
    static const int kSave[] = {18};
    static const int kIdentify[] = {kStepIdentify};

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
    case kCmdIdentify:
        codes = kIdentify, n = 1;
        break;
    default:
        return;
    }
    if (!station)
        return;

    // Taken from the station on this thread, before the lock: the worker never reads it.
    std::vector<CMDINFO> commands;
    commands.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        commands.push_back(CommandOf(station, codes[i]));

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == kCmdMonitor && m_lossUnacknowledged)
            return; // a pass the front end fed before it learnt that the port went
        m_lossUnacknowledged = false;
        for (CMDINFO& cmd : commands) {
            if (kind == kCmdMonitor && priority) {
                // Each code goes right behind the head, so they run 42, 41, 40, 39 before
                // everything else still queued. An empty queue gets an empty head in front,
                // which the worker discards.
                if (m_queue.empty())
                    m_queue.push_back(CMDINFO{});
                m_queue.insert(m_queue.begin() + 1, std::move(cmd));
            } else {
                m_queue.push_back(std::move(cmd));
            }
        }
    }
    m_queueChanged.notify_all();
}

bool CCmdModBus::WaitIdle(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto idle = [this] { return (m_queue.empty() && !m_busy && !m_closeRequested) || !m_running; };
    if (timeoutMs < 0) {
        m_idleChanged.wait(lock, idle);
        return true;
    }
    return m_idleChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

void CCmdModBus::ClearQueue() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_queue.shrink_to_fit();
    m_idleChanged.notify_all();
}

bool CCmdModBus::Busy() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_queue.empty() || m_busy || m_closeRequested;
}

std::size_t CCmdModBus::QueueSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void CCmdModBus::RemoveStation(const CQorDataBase* station) {
    if (!station)
        return;
    const StationKey key = KeyOf(station);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const CMDINFO& cmd) { return cmd.station == key; }),
                  m_queue.end());
    m_idleChanged.notify_all();
}

void CCmdModBus::ClosePort() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closeRequested = true;
    }
    m_queueChanged.notify_all();
}

void CCmdModBus::ChangeLine(const SerialSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        if (m_settings)
            *m_settings = settings;
        m_closeRequested = true;
    }
    m_queueChanged.notify_all();
}

SerialSettings CCmdModBus::Line() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings ? *m_settings : SerialSettings();
}

void CCmdModBus::ReadIdent(int station, std::uint16_t& high, std::uint16_t& low) {
    std::uint16_t words[2] = {0, 0};
    const int rc = m_link.ReadWords(Line().Port, station, "D4094", 2, words);
    if (rc != 0)
        throw rc;
    high = words[1];
    low = words[0];
}

void CCmdModBus::CloseLink() {
    // Whatever is on the line after the port opens again is identified afresh.
    m_identified.clear();
    if (m_linkOpen) {
        m_link.Close(m_openPort);
        m_linkOpen = false;
    }
}

void CCmdModBus::WorkerLoop() {
    for (;;) {
        CMDINFO head;
        ICmdListener* target = nullptr;
        bool close = false;
        {
            // An idle worker looks at the queue every idlePollMs, and at once when a command is
            // posted, so a new command does not wait out the rest of an idle pause.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_busy = false;
            m_idleChanged.notify_all();
            m_queueChanged.wait_for(lock, std::chrono::milliseconds(m_timing.idlePollMs), [this] {
                return !m_queue.empty() || m_closeRequested || !m_running;
            });
            if (!m_running)
                return;
            if (!m_queue.empty() && m_queue.front().code == 0)
                m_queue.pop_front(); // the empty head of a priority pass
            if (m_closeRequested) {
                m_closeRequested = false;
                close = true;
            } else if (m_queue.empty()) {
                continue;
            } else {
                head = m_queue.front();
                target = m_target;
            }
            m_busy = true;
        }
        if (close) {
            CloseLink();
            continue;
        }
        ExecuteHead(std::move(head), target);
    }
}

void CCmdModBus::Report(ICmdListener* target, const CommandReport& report) {
    if (target)
        target->OnReport(report);
}

void CCmdModBus::ExecuteHead(CMDINFO head, ICmdListener* target) {
    CommandReport report;
    report.station = head.station;
    report.step = head.code;
    report.monitoring = head.monitoring;
    int result = MB_OK;
    try {
        Identify(head, report);
        if (head.code != kStepIdentify)
            Transfer(head, report);
    } catch (int code) {
        result = code;
    } catch (const std::bad_alloc&) {
        result = MB_ENGINE_FAULT;
        report.fault = "out of memory";
    } catch (const std::exception& e) {
        // Whatever else went wrong (a system error of a thread or a lock, a fault of a device
        // layer): the command failed, the program goes on, and the report says what it was.
        result = MB_ENGINE_FAULT;
        report.fault = e.what();
    } catch (...) {
        result = MB_ENGINE_FAULT;
        report.fault = "unknown error";
    }
    report.wallMs = NowMs<std::chrono::system_clock>();
    report.steadyMs = NowMs<std::chrono::steady_clock>();
    report.lineEchoes = m_linkOpen && m_link.EchoedWhileOff(m_openPort);

    if (result != MB_OK) {
        report.failed = true;
        if (result == MB_ERR_NO_REPLY && m_linkOpen && m_link.PortLost(m_openPort)) {
            // Nothing queued can pass a device that went away, whichever station it is for: one
            // report for the line instead of one per station, and the port closed, so the next
            // command opens it afresh (the adapter may be back by then).
            report.portLoss = m_link.LastPortLoss();
            DropAllAfterLoss();
            CloseLink();
            result = MB_PORT_LOST;
        } else {
            // The line garbled the request on its way out: worth telling apart from a silent
            // station, since the cure is the wiring or the port's echo setting.
            if (result == MB_ERR_NO_REPLY && m_linkOpen && m_link.EchoFaulted(m_openPort))
                result = m_link.EchoMissing(m_openPort) ? MB_LINE_NO_ECHO : MB_LINE_ECHO_FAULT;
            FailStation(head.station);
        }
        report.linkResult = result;
        report.words.clear();
        report.bits.clear();
        Report(target, report);
        return;
    }

    bool pause = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // When the queue was emptied or changed meanwhile, there is nothing to remove.
        if (!m_queue.empty() && m_queue.front().station == head.station &&
            m_queue.front().code == head.code) {
            m_queue.pop_front();
            pause = m_queue.empty();
        }
    }
    if (pause)
        SleepMs(m_timing.lastCommandMs);
    Report(target, report);
}

void CCmdModBus::AcknowledgePortLoss() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lossUnacknowledged = false;
}

bool CCmdModBus::PortLossUnacknowledged() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lossUnacknowledged;
}

void CCmdModBus::DropAllAfterLoss() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lossUnacknowledged = true;
    m_queue.clear();
}

void CCmdModBus::FailStation(const StationKey& station) {
    // After a silence or a refusal the module at the number may be another one.
    m_identified.erase(station.number);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const CMDINFO& cmd) {
                                     return cmd.code != 0 && cmd.station.number == station.number;
                                 }),
                  m_queue.end());
}

void CCmdModBus::OpenIfClosed(CommandReport& report) {
    if (m_linkOpen)
        return;
    SerialSettings s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_settings)
            throw static_cast<int>(MB_ERR_NOT_OPEN);
        s = *m_settings;
    }
    const int rc = m_link.Open(s.Port, s.BaudRate, s.ByteSize, s.StopBit, s.Parity, s.Mode,
                               s.Attempts, s.TimeoutMs);
    if (rc != 0) {
        // Taken now, on this thread, so the report says why this open failed, not a later one.
        report.openFailed = true;
        report.openFailure = m_link.LastOpenFailure();
        throw rc;
    }
    m_openPort = s.Port;
    m_linkOpen = true;
}

void CCmdModBus::Identify(const CMDINFO& cmd, CommandReport& report) {
    const int slave = cmd.station.number;
    // Nobody answers the broadcast address; a command without a model has nothing to check.
    if (slave == 0 || cmd.model == 0)
        return;
    if (cmd.code != kStepIdentify && m_identified.count(slave))
        return;
    OpenIfClosed(report);
    std::uint16_t words[2] = {0, 0};
    const int rc = m_link.ReadWords(m_openPort, slave, "D4094", 2, words);
    // Silence or a garbled reply is the station's ordinary failure: nothing is known of it.
    if (rc != 0 && !IsDeviceException(rc))
        throw rc;
    ModuleIdentity& identity = report.identity;
    identity.read = true;
    identity.expected = cmd.model;
    if (rc != 0) {
        identity.refused = rc;
    } else {
        identity.model = words[0];
        identity.firmware = words[1];
    }
    if (!identity.Fits())
        throw static_cast<int>(MB_WRONG_MODEL);
    m_identified.insert(slave);
}

void CCmdModBus::Transfer(const CMDINFO& cmd, CommandReport& report) {
    OpenIfClosed(report);
    const int port = m_openPort;
    const int slave = cmd.station.number;
    const int perBlock = cmd.perBlock;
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
            if (k < full)
                SleepMs(m_timing.blockPauseMs);
        }
    };

    const int code = cmd.code;
    if (code < 32) {
        // A write answered with exception 4 is taken as done: the modules answer a write of a
        // register they accept but do not keep that way.
        if (cmd.digital && code == 1) {
            inBlocks(cmd.start, cmd.count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, 'Y', element);
                const int rc = m_link.WriteBits(port, slave, name, n, cmd.bits.data() + offset);
                if (rc != 0 && rc != 4)
                    throw rc;
            });
        } else {
            inBlocks(cmd.start, cmd.count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, 'D', element);
                const int rc = m_link.WriteWords(port, slave, name, n, cmd.words.data() + offset);
                if (rc != 0 && rc != 4)
                    throw rc;
            });
        }
    } else if (code > 32) {
        const bool bits = cmd.digital && (code == 33 || code == 39 || code == 40);
        const auto room = static_cast<std::size_t>(std::max(cmd.count, kBlockRoom));
        if (bits) {
            const char prefix = code == 39 ? 'X' : 'Y';
            report.readBits = true;
            report.bits.assign(room, 0);
            inBlocks(cmd.start, cmd.count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, prefix, element);
                const int rc = m_link.ReadBits(port, slave, name, n, report.bits.data() + offset);
                if (rc != 0)
                    throw rc;
            });
        } else {
            report.words.assign(room, 0);
            inBlocks(cmd.start, cmd.count, [&](unsigned element, int offset, int n) {
                ElementName(name, sizeof name, 'D', element);
                const int rc = m_link.ReadWords(port, slave, name, n, report.words.data() + offset);
                if (rc != 0)
                    throw rc;
            });
        }
    }
}

} // namespace kel
