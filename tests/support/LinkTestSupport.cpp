/*
 * Builds shared fixtures for link tests: a temporary folder that deletes itself, an environment
 * variable set for one scope, a line that pairs a started simulator with a ModbusLink, and a
 * recorder of transactions that any thread can call. SimLine's members are built in declaration
 * order, so dir already exists when the constructor points the log into it. The free helpers read
 * files, count substrings, build link configurations and find an unused loopback port.
 */
#include "LinkTestSupport.h"

#include "data/StationTypes.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

namespace kel::test {

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    // Up to 100 random names are tried; create_directory returns false for a name that already
    // exists, so the loop stops at the first folder it created itself.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const auto candidate = base / ("keltest-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) // false: the name is taken
            m_path = candidate;
    }
    if (m_path.empty())
        throw std::runtime_error("no temporary folder");
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // Records whether the variable existed, so the destructor can either restore the old value or
    // remove the variable.
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    Set(name, value.c_str());
}

ScopedEnv::~ScopedEnv() {
    Set(m_name.c_str(), m_had ? m_old.c_str() : nullptr);
}

// value null removes the variable.
void ScopedEnv::Set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : ""); // an empty value removes it there
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

SimLine::SimLine(int mode_) : sim(mode_), mode(mode_) {
    // The line gets one station of each model, numbered 1 and 2.
    sim.AddStation(1, kModelAi12);
    sim.AddStation(2, kModelDio32);
    std::string error;
    if (!sim.Start(&error))
        throw std::runtime_error("simulator: " + error);
    ModbusLinkConfig config;
    const std::string device = sim.DevicePath();
    config.resolvePort = [device](int port, std::string& path, std::string& reason) {
        // Only kPort resolves, so opening any other port number fails with this reason.
        if (port != kPort) {
            reason = "not the test port";
            return false;
        }
        path = device;
        return true;
    };
    config.logPath = dir / "modbusdll.log";
    // Capturing this means options is read each time the port opens, so a test can change options
    // after construction and before Open.
    config.portOptions = [this](int) { return options; };
    link = std::make_unique<ModbusLink>(config);
}

SimLine::~SimLine() {
    // The link is destroyed first, while the simulator's device still exists.
    link.reset();
    sim.Stop();
}

int SimLine::Open(int attempts, int timeoutMs) {
    // RTU framing uses 8 data bits and any other mode uses 7.
    const int dataBits = mode == kLinkModeRtu ? 8 : 7;
    return link->ModbusOpen(kPort, 19200, dataBits, kStopBitsOne, kParityNone, mode, attempts,
                            timeoutMs);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SimLine::LogText() const {
    const std::string raw = ReadFileBytes(link->LogPath());
    std::string text;
    // Keeps the first byte of each two-byte unit, so the bytes 'O', 0, 'K', 0 give "OK"; a
    // trailing odd byte is dropped.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
        text += raw[i];
    return text;
}

#ifndef _WIN32
int ClosedTcpPort() {
    // Binding to port 0 lets the system pick a free port, which getsockname reads back before the
    // socket is closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}
#endif

void TransactionRecorder::OnTransaction(const LinkTransaction& t) {
    // The lock serialises calls from the link's thread with Seen or Take on the test's thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.push_back(t);
}

std::vector<LinkTransaction> TransactionRecorder::Seen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

std::vector<LinkTransaction> TransactionRecorder::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping in an empty vector means transactions already returned are not returned again.
    return std::exchange(m_seen, {});
}

ModbusLinkConfig LinkConfigFor(const std::string& device, const std::filesystem::path& logPath) {
    ModbusLinkConfig config;
    // Every port number resolves to device, and no port options are set.
    config.resolvePort = [device](int, std::string& path, std::string&) {
        path = device;
        return true;
    };
    config.logPath = logPath;
    return config;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // Each new search starts at p + 1, so overlaps count: "aa" occurs twice in "aaa".
    for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

} // namespace kel::test
