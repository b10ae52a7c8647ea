#include "LinkTestSupport.h"

#include "data/StationTypes.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kel::test {

TempDir::TempDir() {
    char tmpl[] = "/tmp/keltest-XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

SimLine::SimLine(int mode_) : sim(mode_), mode(mode_) {
    sim.AddStation(1, kModelAi12);
    sim.AddStation(2, kModelDio32);
    std::string error;
    if (!sim.Start(&error))
        throw std::runtime_error("simulator: " + error);
    ModbusLinkConfig config;
    const std::string device = sim.DevicePath();
    config.resolvePort = [device](int port, std::string& path, std::string& reason) {
        if (port != kPort) {
            reason = "not the test port";
            return false;
        }
        path = device;
        return true;
    };
    config.logPath = dir / "modbusdll.log";
    link = std::make_unique<ModbusLink>(config);
}

SimLine::~SimLine() {
    link.reset();
    sim.Stop();
}

int SimLine::Open(int attempts, int timeoutMs) {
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
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
        text += raw[i];
    return text;
}

} // namespace kel::test
