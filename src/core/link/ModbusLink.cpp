#include "link/ModbusLink.h"

#include "link/ElementMap.h"
#include "link/ModbusFrame.h"
#include "link/ReplyScanner.h"
#include "link/TrafficLog.h"
#include "link/Transport.h"
#include "platform/NetDevice.h"
#include "platform/NetEndpoint.h"
#include "platform/PortMap.h"
#include "platform/SerialDevice.h"
#include "platform/VirtualLine.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace kel {

namespace {

enum class Framing { kAscii, kRtu, kMbap };

// What a transaction needs of its port besides the device.
struct LineSetup {
    Framing framing = Framing::kRtu;
    int attempts = 1;
    int timeoutMs = 0;
    int replyWaitMs = -1;           // ModbusSetReplyWait; -1: the time-outs alone
    int allowanceMs = 0;            // a network port's allowance, added to both reply limits
    bool probing = false;           // ModbusSetProbing: the tap marks the records as probes
    EchoMode echo = EchoMode::kOff; // what the port's adapter reads back (never over Modbus TCP)
    bool echoFaulted = false;       // the last attempt of the last data call: the echo was at fault
    bool echoMissing = false;       // ... and none came (EchoFaulted, EchoMissing)
    bool echoedWhileOff = false;    // since the port opened: echo off, and the request came back
    // Modbus TCP: every attempt has a transaction id of its own, so the late reply to an
    // earlier attempt is told apart and dropped.
    std::uint16_t nextTransactionId = 1;
};

} // namespace

struct ModbusLink::PortEntry {
    int port = 0;
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int mode = 0;
    LinkPortKind kind = LinkPortKind::kSerial;
    LineSetup line;
    std::string path; // the device or endpoint the port opened
    std::unique_ptr<LineDevice> device;
};

namespace {

// What the tap records of one data call while it runs; the link makes one only when somebody
// watches, so an unwatched call builds and copies nothing.
struct TapRecorder {
    LinkTransaction call; // the fields every attempt shares
    std::vector<LinkTransaction> records;

    // One attempt. reply/replyBytes: the reply (or damaged reply) in the buffer; scanner: what a
    // serial or tunnelled line delivered around it, null for Modbus TCP.
    void Record(int attempt, Bytes&& sent, const std::uint8_t* buffer, const std::uint8_t* reply,
                std::size_t replyBytes, const ReplyScanner* scanner, std::size_t received,
                int result, std::int64_t startedMs, PauseClock::TimePoint sendEnd,
                PauseClock::TimePoint lastByte) {
        LinkTransaction t = call;
        t.timeMs = startedMs;
        t.attempt = attempt;
        t.sent = std::move(sent);
        t.received.assign(reply, reply + replyBytes);
        t.result = result;
        if (scanner) {
            for (const ReplyScanner::Piece& p : scanner->Pieces()) {
                const std::uint8_t* at = buffer + p.at;
                if (p.kind == ReplyScanner::Piece::kEcho)
                    t.echo.assign(at, at + p.bytes);
                else if (p.kind == ReplyScanner::Piece::kNoise)
                    t.noise.insert(t.noise.end(), at, at + p.bytes);
                else
                    t.foreign.emplace_back(at, at + p.bytes);
            }
            const ReplyScanner::Verdict verdict = scanner->Decided();
            if (verdict == ReplyScanner::Verdict::kEchoFault ||
                verdict == ReplyScanner::Verdict::kNoEcho) {
                t.echoFault = true;
                t.echoMissing = verdict == ReplyScanner::Verdict::kNoEcho;
                t.echo.assign(buffer, buffer + received);
            }
        }
        if (replyBytes > 0)
            t.responseMs = std::chrono::duration<double, std::milli>(lastByte - sendEnd).count();
        records.push_back(std::move(t));
    }

    // The last attempt's bytes began with its request though the port expects no echo: the
    // scanner took that echo for another station's frame, or for part of the reply. The record
    // says it was the echo.
    void MarkEchoWhileOff() {
        LinkTransaction& t = records.back();
        t.echoWhileOff = true;
        if (!t.foreign.empty() && t.foreign.front() == t.sent) {
            t.echo = t.foreign.front();
            t.foreign.erase(t.foreign.begin());
        } else if (t.noise.size() >= t.sent.size() &&
                   std::equal(t.sent.begin(), t.sent.end(), t.noise.begin())) {
            t.echo = t.sent;
            t.noise.erase(t.noise.begin(),
                          t.noise.begin() + static_cast<std::ptrdiff_t>(t.sent.size()));
        }
    }
};

std::int64_t SystemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One transaction with retries: build, frame and send the request, collect and check the reply,
// hand the reply message to `use`. Every failure (write, time-out, checksum, framing, exception,
// an echo that differed) starts the next attempt at once; the last attempt's code is the result.
// With a recorder, every attempt is recorded once it has ended. A network port's allowance
// lengthens the reply wait.
template <typename Build, typename Use>
int Transact(LineDevice& device, TrafficLog& log, LineSetup& line, std::uint8_t function, int q,
             TapRecorder* tap, Build build, Use use) {
    const bool rtu = line.framing == Framing::kRtu;
    const bool mbap = line.framing == Framing::kMbap;
    const int expected = ExpectedReplyLength(function, q);
    const std::size_t replyBytes = rtu ? RtuFrameLength(expected) : AsciiFrameLength(expected);
    int result = MB_ERR_NO_REPLY;
    Bytes frame;
    for (int attempt = 0; attempt < line.attempts; ++attempt) {
        const Bytes message = build();
        const std::uint16_t transactionId = mbap ? line.nextTransactionId++ : 0;
        Bytes request = mbap  ? FrameMbap(transactionId, message)
                        : rtu ? FrameRtu(message)
                              : FrameAscii(message);
        ReplyScanner::Expect expect;
        expect.rtu = rtu;
        expect.station = message[0];
        expect.function = function;
        expect.replyBytes = replyBytes;
        expect.request = request.data();
        expect.requestBytes = request.size();
        expect.echo = line.echo;
        ReplyScanner scanner(expect);
        line.echoFaulted = false;
        line.echoMissing = false;
        // A Modbus TCP reply says its own length: room for the longest there is. Zero-filled, and
        // made ready before the send: nothing but the pause lies between the write and the read.
        frame.assign(mbap ? MbapFrameLength(kMbapMaxLength) : ReplyScanner::Capacity(expect), 0);
        const std::int64_t startedMs = tap ? SystemNowMs() : 0;
        ReplyWait wait;
        PauseClock::TimePoint lastByte{};
        const std::uint8_t* reply = frame.data();
        std::size_t got = 0;
        std::size_t received = 0;
        bool echoed = false;
        if (message[0] == 0) {
            // A broadcast (station 0): every station acts on it and none answers. Sent once,
            // with the usual pause after it, and reported as sent: there is no reply to wait for
            // and nobody to retry for.
            result = SendFrame(device, log, request, wait.pauseEnd);
            if (result == MB_OK)
                PauseClock::Steady().sleepUntil(wait.pauseEnd);
            if (tap)
                tap->Record(1, std::move(request), frame.data(), frame.data(), 0, nullptr, 0,
                            result, startedMs,
                            wait.pauseEnd - std::chrono::milliseconds(kPauseAfterSendMs), lastByte);
            return result;
        }
        result = SendFrame(device, log, request, wait.pauseEnd);
        if (result == MB_OK) {
            wait.timeoutMs = line.timeoutMs + line.allowanceMs;
            wait.boundMs = line.replyWaitMs < 0 ? -1 : line.replyWaitMs + line.allowanceMs;
            Bytes unframed;
            if (mbap) {
                got = ReceiveMbapFrame(device, log, transactionId, wait, frame.data(),
                                       PauseClock::Steady(), tap ? &lastByte : nullptr);
                result = UnframeMbap(frame.data(), got, unframed);
            } else {
                const ReplyScanner::Verdict verdict =
                    ReceiveReply(device, log, scanner, wait, frame.data(), received,
                                 PauseClock::Steady(), tap ? &lastByte : nullptr);
                line.echoMissing = verdict == ReplyScanner::Verdict::kNoEcho;
                line.echoFaulted = line.echoMissing || verdict == ReplyScanner::Verdict::kEchoFault;
                // No reply begins with its whole request (see ReplyScanner.h): bytes that do are
                // the adapter's echo, which the port was told not to expect. A write's echo may
                // be cut short where its reply would end, judged a damaged reply: what came is
                // then the start of the request.
                const std::size_t compared = std::min(received, request.size());
                echoed = line.echo == EchoMode::kOff &&
                         compared >= std::min<std::size_t>(request.size(), 8) &&
                         (received >= request.size() || verdict != ReplyScanner::Verdict::kReply) &&
                         std::equal(request.begin(), request.begin() + compared, frame.begin());
                line.echoedWhileOff = line.echoedWhileOff || echoed;
                if (verdict == ReplyScanner::Verdict::kReply ||
                    verdict == ReplyScanner::Verdict::kBadReply) {
                    reply = frame.data() + scanner.ReplyAt();
                    got = scanner.ReplyBytes();
                }
                result =
                    rtu ? UnframeRtu(reply, got, unframed) : UnframeAscii(reply, got, unframed);
                if (result == MB_ERR_CHECKSUM && rtu)
                    log.Log("CRC Error", &reply[got - 1], 1);
            }
            // A reply whose function byte is 0x80 ends like an exception reply in ASCII without
            // being one; too short to hold the data, it counts as no reply.
            if (result == MB_OK && unframed.size() < static_cast<std::size_t>(expected))
                result = MB_ERR_NO_REPLY;
            if (result == MB_OK)
                use(unframed);
        }
        if (tap) {
            tap->Record(attempt + 1, std::move(request), frame.data(), reply, got,
                        mbap ? nullptr : &scanner, received, result, startedMs,
                        wait.pauseEnd - std::chrono::milliseconds(kPauseAfterSendMs), lastByte);
            if (echoed)
                tap->MarkEchoWhileOff();
        }
        if (result == MB_OK)
            return MB_OK;
        // Further attempts through a device that went away would fail the same way at once.
        if (device.Lost())
            return MB_ERR_NO_REPLY;
    }
    return result;
}

bool ValidOpenArguments(int port, int baud, int dataBits, int stopBits, int parity, int mode,
                        int attempts, int timeoutMs) {
    return IsLinkPort(port) && IsLinkBaudRate(baud) && IsLinkDataBits(dataBits) &&
           IsLinkStopBits(stopBits) && IsLinkParity(parity) && IsLinkMode(mode) && attempts > 0 &&
           timeoutMs >= 0;
}

SerialLine SerialLineOf(int baud, int dataBits, int stopBits, int parity) {
    SerialLine line;
    line.baud = baud;
    line.dataBits = dataBits;
    line.stopBits = stopBits;
    line.parity = parity;
    return line;
}

bool ValidStation(int station) {
    // 0 is the broadcast address.
    return station == 0 || IsStationAddress(station);
}

} // namespace

std::string PortLossReason(const LinkPortLoss& loss) {
    const std::string text = PortLabel(loss.port, loss.device, loss.deviceGiven);
    if (IsNetEndpoint(loss.device))
        return text + ": the connection was closed (by the far end or the network)";
    return text + ": the device went away (was the adapter unplugged?)";
}

ModbusLink::ModbusLink() : ModbusLink(ModbusLinkConfig()) {}

ModbusLink::ModbusLink(ModbusLinkConfig config) : m_config(std::move(config)) {
    if (!m_config.portOptions) {
        if (m_config.resolvePort)
            m_config.portOptions = [](int) { return PortOptions(); };
        else
            m_config.portOptions = SystemPortOptions;
    }
    if (!m_config.resolvePort)
        m_config.resolvePort = ResolveSystemPort;
    if (m_config.logPath.empty())
        m_config.logPath = TrafficLog::DefaultPath();
    m_log = std::make_unique<TrafficLog>(m_config.logPath);
}

ModbusLink::~ModbusLink() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports.clear();
}

ModbusLink& ModbusLink::Instance() {
    static ModbusLink link;
    return link;
}

ModbusLink::PortEntry* ModbusLink::FindPort(int port) {
    for (auto& e : m_ports)
        if (e->port == port)
            return e.get();
    return nullptr;
}

void ModbusLink::ClosePort(int port) {
    auto it = std::find_if(m_ports.begin(), m_ports.end(),
                           [port](const auto& e) { return e->port == port; });
    if (it != m_ports.end())
        m_ports.erase(it); // the entry's device closes with it
}

template <typename Build, typename Use>
int ModbusLink::RunData(int port, int station, const char* name, int quantity,
                        std::uint8_t function, const ResolvedElement& el, Build build, Use use) {
    std::unique_ptr<TapRecorder> tap;
    int result = MB_OK;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PortEntry* e = FindPort(port);
        if (!e)
            return MB_ERR_NOT_OPEN;
        try {
            if (m_observed.load(std::memory_order_acquire)) {
                tap = std::make_unique<TapRecorder>();
                LinkTransaction& c = tap->call;
                c.port = port;
                c.station = station;
                c.function = function;
                c.element = name;
                c.address = el.address;
                c.quantity = quantity;
                c.wireQuantity = el.quantity;
                c.attempts = e->line.attempts;
                c.probe = e->line.probing;
            }
            result =
                Transact(*e->device, *m_log, e->line, function, el.quantity, tap.get(), build, use);
            if (e->device->Lost())
                Publish(m_lastPortLoss, LinkPortLoss{port, e->path, m_config.deviceGiven});
        } catch (const std::bad_alloc&) {
            result = MB_ERR_NO_MEMORY;
        }
    }
    // Outside the link's lock: the line is free for other callers while the observers run.
    if (tap)
        Notify(tap->records);
    return result;
}

template <typename T> void ModbusLink::Publish(T& field, const T& value) {
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    field = value;
}

void ModbusLink::Notify(const std::vector<LinkTransaction>& records) {
    std::lock_guard<std::mutex> lock(m_observerMutex);
    for (const LinkTransaction& t : records)
        for (ILinkObserver* o : m_observers) {
            try {
                o->OnTransaction(t);
            } catch (...) {
                // A failing observer must not turn a finished transaction into an error.
            }
        }
}

void ModbusLink::AddObserver(ILinkObserver* observer) {
    if (observer == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_observerMutex);
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
    m_observed.store(true, std::memory_order_release);
}

void ModbusLink::RemoveObserver(ILinkObserver* observer) {
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
    m_observed.store(!m_observers.empty(), std::memory_order_release);
}

int ModbusLink::ModbusOpen(int port, int baud, int dataBits, int stopBits, int parity, int mode,
                           int attempts, int timeoutMs) {
    if (!ValidOpenArguments(port, baud, dataBits, stopBits, parity, mode, attempts, timeoutMs))
        return MB_ERR_BAD_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        ClosePort(port);
        auto entry = std::make_unique<PortEntry>();
        entry->port = port;
        entry->baud = baud;
        entry->dataBits = dataBits;
        entry->stopBits = stopBits;
        entry->parity = parity;
        entry->mode = mode;
        entry->line.framing = mode == kLinkModeRtu ? Framing::kRtu : Framing::kAscii;
        entry->line.attempts = attempts;
        entry->line.timeoutMs = timeoutMs;
        const PortOptions options = m_config.portOptions(port);
        entry->line.echo = options.echo;

        LinkOpenFailure failure;
        failure.port = port;
        failure.result = MB_ERR_OPEN_FAILED;
        failure.deviceGiven = m_config.deviceGiven;
        std::string reason;
        if (!m_config.resolvePort(port, failure.device, reason)) {
            failure.reason = PortLabel(port, std::string(), false) + ": " + reason;
            failure.problem = LinkOpenProblem::kNoDevice;
            failure.detail = reason;
            Publish(m_lastOpenFailure, failure);
            return MB_ERR_OPEN_FAILED;
        }
        entry->path = failure.device;
        // From here on the reasons name the port with its device.
        const std::string com = PortLabel(port, failure.device, failure.deviceGiven);
        if (IsNetEndpoint(failure.device)) {
            // The line settings belong to the far side's serial port, set there; a tunnel
            // carries the project's framing, a gateway speaks Modbus TCP whatever the mode.
            NetEndpoint endpoint;
            auto device = std::make_unique<NetDevice>();
            NetError error;
            if (!ParseNetEndpoint(failure.device, endpoint, reason) ||
                !device->Open(endpoint, error, m_config.connectTimeoutMs)) {
                failure.reason = com + ": " + (error.kind != NetError::kNone ? error.text : reason);
                failure.target = endpoint.Address();
                failure.connectTimeoutMs = m_config.connectTimeoutMs;
                switch (error.kind) {
                case NetError::kNone:
                    failure.problem = LinkOpenProblem::kBadEndpoint;
                    failure.detail = reason;
                    break;
                case NetError::kUnknownHost:
                    failure.problem = LinkOpenProblem::kUnknownHost;
                    failure.target = endpoint.host;
                    break;
                case NetError::kRefused:
                    failure.problem = LinkOpenProblem::kRefused;
                    break;
                case NetError::kNoAnswer:
                    failure.problem = LinkOpenProblem::kNoAnswer;
                    break;
                case NetError::kUnreachable:
                    failure.problem = LinkOpenProblem::kUnreachable;
                    break;
                case NetError::kOther:
                    failure.detail = error.text;
                    break;
                }
                Publish(m_lastOpenFailure, failure);
                return MB_ERR_OPEN_FAILED;
            }
            if (endpoint.kind == NetKind::kModbusTcp) {
                entry->kind = LinkPortKind::kModbusTcp;
                entry->line.framing = Framing::kMbap;
            } else {
                entry->kind = LinkPortKind::kTunnel;
            }
            entry->line.allowanceMs = endpoint.allowanceMs;
            entry->device = std::move(device);
        } else if (IsVirtualEndpoint(failure.device)) {
            // The simulator's line inside this process (where there are no pseudo-terminals).
            auto device = std::make_unique<VirtualLineDevice>();
            if (!device->Open(failure.device, SerialLineOf(baud, dataBits, stopBits, parity),
                              reason)) {
                failure.reason = com + ": " + reason;
                failure.detail = reason;
                Publish(m_lastOpenFailure, failure);
                return MB_ERR_OPEN_FAILED;
            }
            entry->device = std::move(device);
        } else {
            SerialError error;
            auto device = std::make_unique<SerialDevice>();
            SerialLine serialLine = SerialLineOf(baud, dataBits, stopBits, parity);
            serialLine.rs485 = options.rs485;
            if (!device->Open(failure.device, serialLine, error)) {
                if (error.kind == SerialError::kInvalidParameter)
                    failure.result = MB_ERR_BAD_ARG;
                failure.access = error.access;
                failure.reason = com + ": " + error.text;
                failure.detail = error.text;
                switch (error.kind) {
                case SerialError::kNotFound:
                    failure.problem = LinkOpenProblem::kNotFound;
                    break;
                case SerialError::kDenied:
                    failure.problem = LinkOpenProblem::kDenied;
                    break;
                case SerialError::kBusy:
                    failure.problem = LinkOpenProblem::kBusy;
                    break;
                case SerialError::kInvalidParameter:
                    failure.problem = LinkOpenProblem::kBadSetting;
                    break;
                case SerialError::kNotSerial:
                    failure.problem = LinkOpenProblem::kNotSerial;
                    break;
                default:
                    break;
                }
                Publish(m_lastOpenFailure, failure);
                return failure.result;
            }
            entry->device = std::move(device);
        }
        m_ports.push_back(std::move(entry));
        return MB_OK;
    } catch (const std::bad_alloc&) {
        return MB_ERR_NO_MEMORY;
    } catch (...) {
        return MB_ERR_OPEN_FAILED;
    }
}

int ModbusLink::ModbusClose(int port) {
    if (port <= 0)
        return MB_ERR_BAD_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    ClosePort(port);
    return MB_OK;
}

int ModbusLink::ModbusReadBits(int port, int station, const char* name, int quantity,
                               std::uint8_t* buffer) {
    // Nobody answers a broadcast: a read of station 0 can only time out.
    if (port <= 0 || !ValidStation(station) || station == 0 || buffer == nullptr || quantity > 2000)
        return MB_ERR_BAD_ARG;
    ResolvedElement el;
    if (!ResolveElement(name, kFnReadBits, quantity, el))
        return MB_ERR_BAD_ARG;
    const auto st = static_cast<std::uint8_t>(station);
    return RunData(
        port, station, name, quantity, kFnReadBits, el,
        [&] { return BuildReadRequest(st, kFnReadBits, el.address, el.quantity); },
        [&](const Bytes& reply) { UnpackBits(reply, el.quantity, buffer); });
}

int ModbusLink::ModbusReadWords(int port, int station, const char* name, int quantity,
                                std::uint16_t* buffer) {
    if (port <= 0 || !ValidStation(station) || station == 0 || quantity > 125)
        return MB_ERR_BAD_ARG;
    ResolvedElement el;
    if (!ResolveElement(name, kFnReadWords, quantity, el) || buffer == nullptr)
        return MB_ERR_BAD_ARG;
    const auto st = static_cast<std::uint8_t>(station);
    return RunData(
        port, station, name, quantity, kFnReadWords, el,
        [&] { return BuildReadRequest(st, kFnReadWords, el.address, el.quantity); },
        [&](const Bytes& reply) { UnpackWords(reply, el.quantity, buffer); });
}

int ModbusLink::ModbusWriteBits(int port, int station, const char* name, int quantity,
                                const std::uint8_t* buffer) {
    if (port <= 0 || !ValidStation(station) || buffer == nullptr || quantity > 1968)
        return MB_ERR_BAD_ARG;
    ResolvedElement el;
    if (!ResolveElement(name, kFnWriteBits, quantity, el))
        return MB_ERR_BAD_ARG;
    const auto st = static_cast<std::uint8_t>(station);
    return RunData(
        port, station, name, quantity, kFnWriteBits, el,
        [&] { return BuildWriteBitsRequest(st, el.address, el.quantity, buffer); },
        [](const Bytes&) {});
}

int ModbusLink::ModbusWriteWords(int port, int station, const char* name, int quantity,
                                 const std::uint16_t* buffer) {
    if (port <= 0 || !ValidStation(station) || quantity > 120)
        return MB_ERR_BAD_ARG;
    ResolvedElement el;
    if (!ResolveElement(name, kFnWriteWords, quantity, el) || buffer == nullptr)
        return MB_ERR_BAD_ARG;
    const auto st = static_cast<std::uint8_t>(station);
    return RunData(
        port, station, name, quantity, kFnWriteWords, el,
        [&] { return BuildWriteWordsRequest(st, el.address, el.quantity, buffer); },
        [](const Bytes&) {});
}

int ModbusLink::ModbusSetReplyWait(int port, int waitMs) {
    if (port <= 0)
        return MB_ERR_BAD_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    PortEntry* e = FindPort(port);
    if (!e)
        return MB_ERR_NOT_OPEN;
    e->line.replyWaitMs = waitMs < 0 ? -1 : waitMs;
    return MB_OK;
}

int ModbusLink::ModbusSetProbing(int port, bool probing) {
    if (port <= 0)
        return MB_ERR_BAD_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    PortEntry* e = FindPort(port);
    if (!e)
        return MB_ERR_NOT_OPEN;
    e->line.probing = probing;
    return MB_OK;
}

bool ModbusLink::IsOpen(int port) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return const_cast<ModbusLink*>(this)->FindPort(port) != nullptr;
}

bool ModbusLink::EchoFaulted(int port) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const PortEntry* e = const_cast<ModbusLink*>(this)->FindPort(port);
    return e && e->line.echoFaulted;
}

bool ModbusLink::EchoMissing(int port) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const PortEntry* e = const_cast<ModbusLink*>(this)->FindPort(port);
    return e && e->line.echoFaulted && e->line.echoMissing;
}

bool ModbusLink::EchoedWhileOff(int port) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const PortEntry* e = const_cast<ModbusLink*>(this)->FindPort(port);
    return e && e->line.echoedWhileOff;
}

bool ModbusLink::PortLost(int port) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const PortEntry* e = const_cast<ModbusLink*>(this)->FindPort(port);
    return e && e->device->Lost();
}

LinkPortKind ModbusLink::PortKind(int port) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const PortEntry* e = const_cast<ModbusLink*>(this)->FindPort(port);
    return e ? e->kind : LinkPortKind::kSerial;
}

LinkPortLoss ModbusLink::LastPortLoss() const {
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_lastPortLoss;
}

LinkOpenFailure ModbusLink::LastOpenFailure() const {
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_lastOpenFailure;
}

const std::filesystem::path& ModbusLink::LogPath() const {
    return m_config.logPath;
}

} // namespace kel
