#pragma once
// Shared pieces for tests that run the real link against the module simulator on a real
// pseudo-terminal (on Windows, which has none, a virtual line in the process): a temporary
// folder, and a line (simulator + link bound to it) with its own traffic log.

#include "ModuleSimulator.h"
#include "link/ModbusLink.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kel::test {

// A fresh folder in the temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the lifetime of the object and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    static void Set(const char* name, const char* value);

    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// A simulator with stations, started, and a link whose port `kPort` opens its device.
struct SimLine {
    static constexpr int kPort = 7;

    explicit SimLine(int mode = kLinkModeRtu);
    ~SimLine();

    // Opens kPort in the simulator's framing with 19200 8N1 (7 data bits in ASCII).
    int Open(int attempts, int timeoutMs);
    std::string LogText() const; // the traffic log decoded from UTF-16LE, "" when absent

    TempDir dir;
    // The port's line options, read when it opens.
    PortOptions options;
    ModuleSimulator sim;
    std::unique_ptr<ModbusLink> link;
    int mode;
};

// Keeps every transaction the link reports, from whichever thread it reports on.
class TransactionRecorder : public ILinkObserver {
public:
    void OnTransaction(const LinkTransaction& t) override;
    std::vector<LinkTransaction> Seen() const; // all so far
    std::vector<LinkTransaction> Take();       // all so far, forgotten here

private:
    mutable std::mutex m_mutex;
    std::vector<LinkTransaction> m_seen;
};

// A link configuration whose every port is the device (a simulator's DevicePath()), with its
// traffic log at logPath.
ModbusLinkConfig LinkConfigFor(const std::string& device, const std::filesystem::path& logPath);

// How often `part` occurs in `text`, overlapping occurrences included.
int Count(const std::string& text, const std::string& part);

// Reads a whole file as bytes; "" when it does not exist.
std::string ReadFileBytes(const std::filesystem::path& file);

#ifndef _WIN32
// A TCP port of the loopback address nothing listens at: bound for a moment, then let go.
int ClosedTcpPort();
#endif

} // namespace kel::test
