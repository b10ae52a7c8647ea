#include "ModuleSimulator.h"

#include "data/CQorDataBase.h"
#include "link/ModbusFrame.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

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

// A pause this long on the line ends an RTU frame whose length the function code does not tell.
constexpr int kSilenceMs = 20;
// An ASCII frame longer than this without its CR LF is noise.
constexpr std::size_t kMaxAsciiFrame = 600;

int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

} // namespace

ModuleSimulator::ModuleSimulator(int mode) : m_mode(mode) {}

ModuleSimulator::~ModuleSimulator() {
    Stop();
}

bool ModuleSimulator::AddStation(int address, std::uint16_t model) {
    if (address < 1 || address > 247 || !CreateStationData(model))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stations[address] = std::make_unique<SimStation>(address, model);
    return true;
}

bool ModuleSimulator::Start(std::string* error) {
    Stop();
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        Stop();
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
    m_startMs = NowMs();
    m_running = true;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void ModuleSimulator::Stop() {
    if (m_thread.joinable()) {
        m_running = false;
        const char c = 'x';
        if (::write(m_wake[1], &c, 1) < 0) {
            // the thread still sees m_running at its next wake-up
        }
        m_thread.join();
    }
    for (int* fd : {&m_master, &m_slaveKeep, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_path.clear();
}

std::string ModuleSimulator::DevicePath() const {
    return m_path;
}

void ModuleSimulator::SetMode(int mode) {
    m_mode = mode;
}

void ModuleSimulator::SetFaults(int address, const SimFaults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[address] = faults;
}

void ModuleSimulator::SetReplyFilter(ReplyFilter filter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filter = std::move(filter);
}

bool ModuleSimulator::WithStation(int address, const std::function<void(SimStation&)>& fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_stations.find(address);
    if (it == m_stations.end())
        return false;
    fn(*it->second);
    return true;
}

std::uint16_t ModuleSimulator::Word(int address, int reg) {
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
    if (ms <= 0)
        return m_running;
    pollfd p{m_wake[0], POLLIN, 0};
    ::poll(&p, 1, ms);
    return m_running && !(p.revents & POLLIN);
}

void ModuleSimulator::Send(const std::uint8_t* data, std::size_t count) {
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

void ModuleSimulator::Serve() {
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
        if (r == 0 && !in.empty()) {
            // A pause on the line: whatever is pending is a whole frame or noise.
            std::vector<std::uint8_t> message;
            if (m_mode == 1 && TakeRtuFrame(in, true, message))
                Answer(message);
            in.clear();
        }
    }
}

void ModuleSimulator::Process(std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> message;
    if (m_mode == 1) {
        while (TakeRtuFrame(in, false, message))
            Answer(message);
    } else {
        while (TakeAsciiFrame(in, message))
            Answer(message);
    }
}

bool ModuleSimulator::TakeRtuFrame(std::vector<std::uint8_t>& in, bool silence,
                                   std::vector<std::uint8_t>& message) {
    while (in.size() >= 2) {
        const std::uint8_t fn = in[1];
        std::size_t need = 0;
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
            const bool ok = in[in.size() - 2] == (crc & 0xFF) && in.back() == (crc >> 8);
            if (ok)
                message.assign(in.begin(), in.end() - 2);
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
        if (frame.size() < 9 || frame[frame.size() - 2] != '\r' || (frame.size() - 3) % 2 != 0)
            continue;
        std::vector<std::uint8_t> bytes;
        bool ok = true;
        for (std::size_t i = 1; i + 1 < frame.size() - 2; i += 2) {
            const int h = HexValue(frame[i]);
            const int l = HexValue(frame[i + 1]);
            if (h < 0 || l < 0) {
                ok = false;
                break;
            }
            bytes.push_back(static_cast<std::uint8_t>(h << 4 | l));
        }
        if (!ok || bytes.size() < 3 || Lrc8(bytes.data(), bytes.size() - 1) != bytes.back())
            continue;
        bytes.pop_back();
        message = std::move(bytes);
        return true;
    }
}

void ModuleSimulator::Answer(const std::vector<std::uint8_t>& request) {
    const bool rtu = m_mode == 1;
    std::vector<std::uint8_t> frame;
    SimFaults faults;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const long long ms = NowMs() - m_startMs;
        if (request[0] == 0) {
            // Broadcast: every station acts on it, none answers.
            for (auto& [address, station] : m_stations)
                station->Handle(request, ms);
            return;
        }
        auto it = m_stations.find(request[0]);
        if (it == m_stations.end())
            return;
        ++m_requests;
        auto f = m_faults.find(request[0]);
        if (f != m_faults.end())
            faults = f->second;
        if (faults.silent)
            return;
        std::vector<std::uint8_t> reply;
        if (faults.exceptionCode != 0)
            reply = {request[0], static_cast<std::uint8_t>(request[1] | 0x80),
                     static_cast<std::uint8_t>(faults.exceptionCode)};
        else
            reply = it->second->Handle(request, ms);
        if (reply.empty())
            return;
        frame = rtu ? FrameRtu(reply) : FrameAscii(reply);
        if (faults.corruptChecksum) {
            if (rtu)
                frame.back() ^= 0x5A;
            else
                frame[frame.size() - 3] = frame[frame.size() - 3] == '0' ? '1' : '0';
        }
        if (m_filter)
            frame = m_filter(request, frame);
    }
    if (frame.empty() || !Pause(faults.extraDelayMs))
        return;
    const std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>(faults.splitPieces, frame.size()));
    std::size_t sent = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t end = frame.size() * (k + 1) / pieces;
        Send(frame.data() + sent, end - sent);
        sent = end;
        if (k + 1 < pieces && !Pause(faults.splitGapMs))
            return;
    }
}

} // namespace kel
