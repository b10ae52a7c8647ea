/*
 * Serves simulated Modbus stations on one line at a time. Each of Start, StartVirtual, Attach and
 * Listen first calls Stop, opens its kind of line and starts one serving thread. That thread reads
 * bytes, echoes them when the line flaws ask, and cuts them into frames: Process runs as bytes
 * arrive, LinePaused on a pause. Answer turns each frame into a reply, applying faults, noise and
 * line flaws under m_mutex, then sends outside the lock. Stop and the serving thread coordinate
 * through m_running with m_pauseMutex and m_pauseWake, so a delay or split gap in Pause ends at
 * once on stop.
 */
#include "ModuleSimulator.h"

#include "link/ModbusFrame.h"

#include <algorithm>
#include <chrono>

namespace kel {

namespace {

// Steady clock: used for byte gaps and for each station's time since start, so wall-clock changes
// cannot affect either.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An ASCII frame longer than this without its CR LF is noise.
constexpr std::size_t kMaxAsciiFrame = 600;

} // namespace

ModuleSimulator::ModuleSimulator(int mode) : m_mode(mode) {}

ModuleSimulator::~ModuleSimulator() {
    Stop();
}

bool ModuleSimulator::AddStation(int address, std::uint16_t model) {
    // Checked before the lock; an address already present is replaced, and its station state is
    // lost.
    if (address < 1 || address > 247 || !FindSimModel(model))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stations[address] = std::make_unique<SimStation>(address, model);
    return true;
}

bool ModuleSimulator::Start(std::string* error) {
    // Without pseudo-terminals Start falls back to a virtual line, so callers can use Start on
    // every system.
    if (!HasPseudoTerminals())
        return StartVirtual(error);
    // The old thread is joined and the old line closed before a new one opens, because there is
    // only one m_thread.
    Stop();
    if (!StartTerminal(error))
        return false;
    m_line = LineKind::kTerminal;
    m_startMs = NowMs();
    // Set before the thread starts; otherwise its loop could see false and exit at once.
    m_running = true;
    m_thread = std::thread([this] { ServeTerminal(); });
    return true;
}

bool ModuleSimulator::StartVirtual(std::string*) {
    Stop();
    m_virtual = std::make_unique<VirtualLine>();
    m_line = LineKind::kVirtual;
    m_path = m_virtual->Endpoint();
    m_startMs = NowMs();
    m_running = true;
    m_thread = std::thread([this] { ServeVirtual(); });
    return true;
}

bool ModuleSimulator::Listen(SimNetKind kind, int tcpPort, std::string* error) {
    Stop();
    if (!StartListener(kind, tcpPort, error))
        return false;
    m_line = LineKind::kNetwork;
    m_startMs = NowMs();
    m_running = true;
    m_thread = std::thread([this] { ServeNetwork(); });
    return true;
}

void ModuleSimulator::DropClient() {
    if (m_line != LineKind::kNetwork || !m_running)
        return;
    m_dropClient = true;
    // The serving thread clears the flag, so waiting here on that thread would only sit out the
    // two-second timeout.
    if (std::this_thread::get_id() == m_thread.get_id())
        return; // the serving loop closes it once this request is done
    WakeTerminal();
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    // Waits at most two seconds for the flag to clear or the simulator to stop, then returns
    // either way.
    m_pauseWake.wait_for(lock, std::chrono::seconds(2),
                         [this] { return !m_dropClient || !m_running; });
}

bool ModuleSimulator::Attach(const std::string& path, const SerialLine& line, std::string* error) {
    Stop();
    auto device = std::make_unique<SerialDevice>();
    SerialError e;
    // A failed open leaves the simulator stopped, since Stop has already closed any previous line.
    if (!device->Open(path, line, e)) {
        if (error)
            *error = path + ": " + e.text;
        return false;
    }
    m_device = std::move(device);
    m_line = LineKind::kDevice;
    m_path = path;
    m_startMs = NowMs();
    m_running = true;
    m_thread = std::thread([this] { ServeDevice(); });
    return true;
}

void ModuleSimulator::Stop() {
    if (m_thread.joinable()) {
        {
            // m_running is cleared under the pause mutex so a Pause between its predicate check
            // and its wait cannot miss the notify.
            std::lock_guard<std::mutex> lock(m_pauseMutex);
            m_running = false;
        }
        m_pauseWake.notify_all();
        // Unblocks a serving thread stuck in a read; an attached device's read instead ends on its
        // own time-out.
        WakeTerminal();
        if (m_virtual)
            m_virtual->Close(); // ends the serving thread's wait; the master finds the line lost
        m_thread.join();
    }
    // Also runs when no thread was started, to release what a failed start left open.
    m_running = false;
    m_device.reset();
    m_virtual.reset();
    CloseTerminal();
    CloseListener();
    m_line = LineKind::kNone;
    m_path.clear();
}

std::string ModuleSimulator::DevicePath() const {
    return m_path;
}

void ModuleSimulator::SetMode(int mode) {
    // m_mode is atomic; each framing pass reads it once into a local.
    m_mode = mode;
}

void ModuleSimulator::SetRequiredLine(const SimLineSettings& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_required = line;
}

void ModuleSimulator::SetFaults(int address, const SimFaults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[address] = faults;
}

SimFaults ModuleSimulator::Faults(int address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_faults.find(address);
    return it == m_faults.end() ? SimFaults() : it->second;
}

void ModuleSimulator::SetNoise(const SimNoise& noise) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noise = noise;
    // Reseeding restarts the draw sequence, so the same seed repeats the same drops, corruptions,
    // junk and foreign replies.
    m_random.seed(noise.seed);
}

void ModuleSimulator::SetLineFlaws(const SimLineFlaws& flaws) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flaws = flaws;
    // The atomic copy lets Echo read the flag without taking m_mutex for every byte.
    m_echo = flaws.echo;
}

std::map<int, SimTally> ModuleSimulator::Tallies() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tallies;
}

long ModuleSimulator::EchoedFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_echoedFrames;
}

void ModuleSimulator::SetReplyFilter(ReplyFilter filter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filter = std::move(filter);
}

// fn runs while m_mutex is held, so it must not call members that lock m_mutex again; the mutex is
// not recursive.
bool ModuleSimulator::WithStation(int address, const std::function<void(SimStation&)>& fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_stations.find(address);
    if (it == m_stations.end())
        return false;
    fn(*it->second);
    return true;
}

std::uint16_t ModuleSimulator::Word(int address, int reg) {
    // 0 when the address has no station; Coil likewise gives false and SaveCount 0.
    std::uint16_t v = 0;
    WithStation(address, [&](SimStation& s) { v = s.Word(reg); });
    return v;
}

bool ModuleSimulator::Coil(int address, int coil) {
    bool v = false;
    WithStation(address, [&](SimStation& s) { v = s.Coil(coil); });
    return v;
}

void ModuleSimulator::SetStatus(int address, std::uint16_t status) {
    WithStation(address, [&](SimStation& s) { s.SetStatus(status); });
}

int ModuleSimulator::SaveCount(int address) {
    int n = 0;
    WithStation(address, [&](SimStation& s) { n = s.SaveCount(); });
    return n;
}

bool ModuleSimulator::Pause(int ms) {
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    // A zero or negative ms does not wait, but the result still reports whether a stop was
    // requested.
    if (ms > 0)
        m_pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running; });
    return m_running;
}

void ModuleSimulator::Send(const std::uint8_t* data, std::size_t count) {
    // Network first because m_virtual and m_device are both null on a TCP line; the
    // pseudo-terminal is what remains.
    if (m_line == LineKind::kNetwork)
        SendClient(data, count);
    else if (m_virtual)
        m_virtual->WriteToMaster(data, count);
    else if (m_device)
        m_device->Write(data, count); // a reply nobody takes in time is lost, as on a real line
    else
        SendTerminal(data, count);
}

void ModuleSimulator::Echo(const std::uint8_t* data, std::size_t count) {
    // A gateway's MBAP stream is no line: nothing to read back.
    if (m_echo && !(m_line == LineKind::kNetwork && m_netKind == SimNetKind::kModbusTcp))
        Send(data, count);
}

bool ModuleSimulator::Roll(double percent) {
    // No draw for "never" and "always", so that the noise's sequence stays as it was for runs
    // without these flaws.
    if (percent <= 0)
        return false;
    if (percent >= 100)
        return true;
    // With percent 30, a draw in [0, 100) below 30 means the flaw happens, about three replies in
    // ten.
    return std::uniform_real_distribution<double>(0, 100)(m_random) < percent;
}

void ModuleSimulator::ServeDevice() {
    std::vector<std::uint8_t> in;
    while (m_running) {
        // One byte at a time: the read returns the moment it comes, so a request is answered as
        // soon as it is whole.
        std::uint8_t byte = 0;
        const int n = m_device->Read(&byte, 1);
        // Stop may have run while the read blocked; the byte is then dropped instead of answered.
        if (!m_running)
            break;
        if (n > 0) {
            Echo(&byte, 1);
            in.push_back(byte);
            Process(in);
        } else if (n == 0) {
            // An empty read is the port's time-out, which stands in for a pause on the line.
            if (!in.empty())
                LinePaused(in);
        } else {
            // The device failed (a closed other end, an unplugged adapter): try again shortly
            // instead of spinning.
            in.clear();
            // Pause returns early on Stop, so the retry delay never holds up shutdown.
            Pause(100);
        }
    }
}

void ModuleSimulator::ServeVirtual() {
    std::vector<std::uint8_t> in;
    long long lastByte = 0;
    while (m_running) {
        // Bytes as they come; once a request has begun, a pause ends it.
        const int waitMs =
            in.empty() ? -1 : static_cast<int>(std::max(0LL, lastByte + kSilenceMs - NowMs()));
        std::uint8_t buf[512];
        const int n = m_virtual->ReadFromMaster(buf, sizeof(buf), waitMs);
        // A negative count means the line was closed, which ends the thread.
        if (!m_running || n < 0)
            break;
        if (n > 0) {
            Echo(buf, static_cast<std::size_t>(n));
            in.insert(in.end(), buf, buf + n);
            lastByte = NowMs();
            Process(in);
        } else if (!in.empty()) {
            LinePaused(in);
        }
    }
}

bool ModuleSimulator::RequiredLineMet() {
    if (m_line == LineKind::kTerminal)
        return TerminalLineMatches();
    if (m_line != LineKind::kVirtual)
        return true;
    SimLineSettings required;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        required = m_required;
    }
    SerialLine master;
    // When the master's settings cannot be read, the line counts as met only if nothing is
    // required.
    if (!m_virtual->MasterLine(master))
        return required.baud == 0 && required.parity < 0;
    // Each field matches on its own: required 9600 with parity -1 fails for a master at 19200 but
    // accepts any parity.
    return (required.baud == 0 || master.baud == required.baud) &&
           (required.parity < 0 || master.parity == required.parity);
}

// A pause on the line: whatever is pending is a whole frame or noise.
void ModuleSimulator::LinePaused(std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> message;
    // Read once, so a SetMode from another thread cannot switch framing halfway through.
    const int mode = m_mode;
    // Only RTU takes a frame on a pause. Whatever remains afterwards, including a partial ASCII
    // frame, is discarded.
    if ((mode == 1 || (mode == kModeAny && !IsAsciiStart(in))) && TakeRtuFrame(in, true, message))
        Answer(message, Framing::kRtu);
    in.clear();
}

void ModuleSimulator::Process(std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> message;
    const int mode = m_mode;
    if (mode == 1) {
        // Loops because one read can complete several frames.
        while (TakeRtuFrame(in, false, message))
            Answer(message, Framing::kRtu);
    } else if (mode == 0) {
        while (TakeAsciiFrame(in, message))
            Answer(message, Framing::kAscii);
    } else {
        // Either framing: what the pending bytes begin with tells which.
        for (;;) {
            // Bytes that look like ASCII but are incomplete wait for more input rather than being
            // tried as RTU.
            if (IsAsciiStart(in)) {
                if (!TakeAsciiFrame(in, message))
                    return;
                Answer(message, Framing::kAscii);
            } else if (TakeRtuFrame(in, false, message)) {
                Answer(message, Framing::kRtu);
            } else {
                return;
            }
        }
    }
}

bool ModuleSimulator::IsAsciiStart(const std::vector<std::uint8_t>& in) {
    // An RTU frame whose address byte is ':' counts as ASCII only if its next byte is a hex-digit
    // character.
    return in.size() >= 2 && in[0] == ':' && HexDigitValue(in[1]) >= 0;
}

bool ModuleSimulator::TakeRtuFrame(std::vector<std::uint8_t>& in, bool silence,
                                   std::vector<std::uint8_t>& message) {
    while (in.size() >= 2) {
        const std::uint8_t fn = in[1];
        std::size_t need = 0;
        // Functions 1 to 6 are address, function, four data bytes and CRC. For 15 and 16, in[6] is
        // the data byte count after seven header bytes. Writing two registers gives in[6] = 4, so
        // need = 13.
        if (fn >= 1 && fn <= 6) {
            need = 8;
        } else if (fn == 15 || fn == 16) {
            if (in.size() < 7)
                return false;
            need = 9 + std::size_t(in[6]);
        }
        if (need == 0) {
            // A function whose length is unknown: only a pause delimits it.
            if (!silence || in.size() < 4)
                return false;
            const std::uint16_t crc = Crc16Modbus(in.data(), in.size() - 2);
            // The CRC is sent low byte first.
            const bool ok = in[in.size() - 2] == (crc & 0xFF) && in.back() == (crc >> 8);
            if (ok)
                message.assign(in.begin(), in.end() - 2);
            // The buffer is emptied whether or not the CRC matched.
            in.clear();
            return ok;
        }
        if (in.size() < need)
            return false;
        const std::uint16_t crc = Crc16Modbus(in.data(), need - 2);
        if (in[need - 2] == (crc & 0xFF) && in[need - 1] == (crc >> 8)) {
            message.assign(in.begin(), in.begin() + static_cast<long>(need) - 2);
            in.erase(in.begin(), in.begin() + static_cast<long>(need));
            return true;
        }
        // A CRC mismatch at a known length drops one byte and retries, so the reader can regain
        // step after garbage.
        in.erase(in.begin()); // noise: look for a frame one byte further on
    }
    return false;
}

bool ModuleSimulator::TakeAsciiFrame(std::vector<std::uint8_t>& in,
                                     std::vector<std::uint8_t>& message) {
    for (;;) {
        std::size_t colon = 0;
        while (colon < in.size() && in[colon] != ':')
            ++colon;
        // Bytes before the first ':' are discarded.
        in.erase(in.begin(), in.begin() + static_cast<long>(colon));
        if (in.empty())
            return false;
        std::size_t lf = 1;
        while (lf < in.size() && in[lf] != '\n')
            ++lf;
        if (lf >= in.size()) {
            if (in.size() > kMaxAsciiFrame)
                in.clear();
            return false;
        }
        std::vector<std::uint8_t> frame(in.begin(), in.begin() + static_cast<long>(lf) + 1);
        in.erase(in.begin(), in.begin() + static_cast<long>(lf) + 1);
        // The minimum of 9 is ':' plus two hex pairs for address and function, one pair for the
        // LRC, then CR LF. The characters between ':' and CR LF must form whole hex pairs.
        if (frame.size() < 9 || frame[frame.size() - 2] != '\r' || (frame.size() - 3) % 2 != 0)
            continue;
        std::vector<std::uint8_t> bytes;
        bool ok = true;
        for (std::size_t i = 1; i + 1 < frame.size() - 2; i += 2) {
            const int h = HexDigitValue(frame[i]);
            const int l = HexDigitValue(frame[i + 1]);
            if (h < 0 || l < 0) {
                ok = false;
                break;
            }
            bytes.push_back(static_cast<std::uint8_t>(h << 4 | l));
        }
        // At least address, function and LRC must be present, and the LRC over every byte before
        // it must match.
        if (!ok || bytes.size() < 3 || Lrc8(bytes.data(), bytes.size() - 1) != bytes.back())
            continue;
        // The LRC is removed, so message holds address, function and data, as the RTU path gives.
        bytes.pop_back();
        message = std::move(bytes);
        return true;
    }
}

void ModuleSimulator::ProcessMbap(std::vector<std::uint8_t>& in) {
    while (in.size() >= kMbapPrefixBytes) {
        const std::size_t whole = MbapAnnouncedLength(in.data());
        // A zero length means the header is not usable, so the stream cannot be followed any
        // further.
        if (whole == 0) {
            // Out of step with the stream: a gateway ends such a connection.
            in.clear();
            // Asks the serving loop to close the connection, as a gateway would.
            m_dropClient = true;
            return;
        }
        if (in.size() < whole)
            return;
        const std::uint16_t transactionId = MbapTransactionId(in.data());
        const std::vector<std::uint8_t> message(in.begin() + kMbapPrefixBytes,
                                                in.begin() + static_cast<long>(whole));
        in.erase(in.begin(), in.begin() + static_cast<long>(whole));
        Answer(message, Framing::kMbap, transactionId);
    }
}

void ModuleSimulator::Answer(const std::vector<std::uint8_t>& request, Framing framing,
                             std::uint16_t transactionId) {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> before; // the foreign reply and the junk, in that order
    SimFaults faults;
    // Counted before the line-settings check, because the adapter reads back the frame at any
    // setting.
    if (m_echo && framing != Framing::kMbap) {
        // The adapter read the frame back as it came (Echo), at any line setting.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_echoedFrames;
        if (m_stations.count(request[0]) != 0)
            ++m_tallies[request[0]].echoed;
    }
    // A module at other line settings sees garbage: no station acts on it.
    if (!RequiredLineMet())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const long long ms = NowMs() - m_startMs;
        // Broadcasts update every station but count toward neither m_requests nor any tally.
        if (request[0] == 0) {
            // Broadcast: every station acts on it, none answers.
            for (auto& [address, station] : m_stations)
                station->Handle(request, ms);
            return;
        }
        auto it = m_stations.find(request[0]);
        if (it == m_stations.end())
            return;
        // Counted before the silence check, so requests a silent station ignores still count.
        ++m_requests;
        SimTally& tally = m_tallies[request[0]];
        ++tally.requests;
        auto f = m_faults.find(request[0]);
        if (f != m_faults.end())
            faults = f->second;
        if (faults.silent) {
            ++tally.silenced;
            return;
        }
        std::vector<std::uint8_t> reply;
        // An exception fault answers without calling Handle, so the station's state stays
        // untouched.
        if (faults.exceptionCode != 0)
            reply = {request[0], static_cast<std::uint8_t>(request[1] | 0x80),
                     static_cast<std::uint8_t>(faults.exceptionCode)};
        else
            reply = it->second->Handle(request, ms);
        if (reply.empty())
            return;
        frame = framing == Framing::kMbap  ? FrameMbap(transactionId, reply)
                : framing == Framing::kRtu ? FrameRtu(reply)
                                           : FrameAscii(reply);
        bool corrupt = faults.corruptChecksum;
        // One draw decides both outcomes. With drop 5 and corrupt 10, a roll of 3 drops the reply,
        // 12 corrupts it and 20 leaves it intact. No draw is made when both are zero.
        if (m_noise.dropPercent > 0 || m_noise.corruptPercent > 0) {
            const double roll = std::uniform_real_distribution<double>(0, 100)(m_random);
            if (roll < m_noise.dropPercent) {
                ++tally.dropped;
                return;
            }
            corrupt = corrupt || roll < m_noise.dropPercent + m_noise.corruptPercent;
        }
        if (corrupt) {
            ++tally.corrupted;
            if (framing == Framing::kMbap)
                frame[2] ^= 0x5A; // no checksum to spoil: the protocol id, which a master checks
            else if (framing == Framing::kRtu)
                frame.back() ^= 0x5A;
            else
                frame[frame.size() - 3] = frame[frame.size() - 3] == '0' ? '1' : '0';
        }
        if (m_filter)
            frame = m_filter(request, frame);
        if (!frame.empty() && framing != Framing::kMbap) {
            const int foreign = m_flaws.foreignStation;
            if (foreign >= 0 && foreign != request[0] && Roll(m_flaws.foreignPercent)) {
                std::vector<std::uint8_t> copy = reply;
                copy[0] = static_cast<std::uint8_t>(foreign);
                // The foreign copy reuses the reply with only the address changed and is framed
                // afresh, so its checksum is valid.
                before = framing == Framing::kRtu ? FrameRtu(copy) : FrameAscii(copy);
                ++tally.foreign;
            }
            if (!m_flaws.junk.empty() && Roll(m_flaws.junkPercent)) {
                before.insert(before.end(), m_flaws.junk.begin(), m_flaws.junk.end());
                ++tally.junk;
            }
        }
    }
    // Sending happens outside m_mutex so delays never block the owner's calls; a false from Pause
    // means stop.
    if (frame.empty() || !Pause(faults.extraDelayMs))
        return;
    if (!before.empty())
        Send(before.data(), before.size());
    const std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>(faults.splitPieces, frame.size()));
    std::size_t sent = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t end = frame.size() * (k + 1) / pieces;
        Send(frame.data() + sent, end - sent);
        sent = end;
        // No gap follows the last piece; a stop during a gap leaves the rest of the frame unsent.
        if (k + 1 < pieces && !Pause(faults.splitGapMs))
            return;
    }
}

} // namespace kel
