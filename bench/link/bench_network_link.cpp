// What a line behind the network costs the link, against the same line on a serial port.
//
// One simulator per kind of port with the same module: a pseudo-terminal (the serial port), a
// serial device server's tunnel and a Modbus TCP gateway, both on the loopback address. The link
// reads one word from each in turn, so all three see the same machine, and the median time per
// transaction beyond the 50 ms pause after each send is compared. The loopback network adds
// next to nothing; what the comparison shows is the link's own extra work for a network port
// (the socket calls, the MBAP header, the transaction id). Goal: each network kind within
// 0.5 ms of the pseudo-terminal.
//
// Usage: bench_network_link [--count N] [--ascii]   (--ascii: the tunnel and the
// pseudo-terminal in ASCII framing; the gateway speaks Modbus TCP either way)

#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "link/ModbusLink.h"
#include "link/Transport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kel;

namespace {

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

double Median(const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

struct Line {
    const char* name;
    int port;
    std::unique_ptr<ModuleSimulator> sim;
    std::vector<double> times;
    int failures = 0;
};

} // namespace

int main(int argc, char** argv) {
    int count = 300;
    int mode = kLinkModeRtu;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--ascii"))
            mode = kLinkModeAscii;
    }

    Line lines[3] = {{"pseudo-terminal", 1, nullptr, {}, 0},
                     {"tcp:// tunnel", 2, nullptr, {}, 0},
                     {"modbus-tcp:// gateway", 3, nullptr, {}, 0}};
    std::string error;
    for (Line& l : lines) {
        l.sim = std::make_unique<ModuleSimulator>(mode);
        l.sim->AddStation(1, kModelAi12);
    }
    if (!lines[0].sim->Start(&error) || !lines[1].sim->Listen(SimNetKind::kTunnel, 0, &error) ||
        !lines[2].sim->Listen(SimNetKind::kModbusTcp, 0, &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    char tmpl[] = "/tmp/kelbench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::filesystem::path dir = tmpl;
    ModbusLinkConfig config;
    std::vector<std::string> paths;
    for (const Line& l : lines)
        paths.push_back(l.sim->DevicePath());
    config.resolvePort = [paths](int port, std::string& path, std::string&) {
        path = paths[static_cast<std::size_t>(port - 1)];
        return true;
    };
    config.logPath = dir / "modbusdll.log"; // the log stays on: it is part of every transaction
    ModbusLink link(config);
    const int dataBits = mode == kLinkModeRtu ? 8 : 7;
    for (const Line& l : lines)
        if (link.ModbusOpen(l.port, 19200, dataBits, 0, 0, mode, 1, 500) != MB_OK) {
            std::fprintf(stderr, "open %s failed: %s\n", l.name,
                         link.LastOpenFailure().reason.c_str());
            return 1;
        }

    for (int i = 0; i < count; ++i)
        for (Line& l : lines) {
            std::uint16_t w[1];
            const auto t0 = std::chrono::steady_clock::now();
            const int r = link.ModbusReadWords(l.port, 1, "D4094", 1, w);
            l.times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            if (r != MB_OK)
                ++l.failures;
        }

    std::printf("framing %s (the gateway: Modbus TCP), %d one-word reads per port, interleaved\n",
                mode == kLinkModeRtu ? "RTU" : "ASCII", count);
    std::printf("  %-22s %10s %10s %10s %8s\n", "port", "median", "beyond 50", "95th pct",
                "failed");
    const double base = Median(lines[0].times) - kPauseAfterSendMs;
    bool met = true;
    int failures = 0;
    for (const Line& l : lines) {
        const double beyond = Median(l.times) - kPauseAfterSendMs;
        std::printf("  %-22s %7.3f ms %7.3f ms %7.3f ms %8d\n", l.name, Median(l.times), beyond,
                    Percentile(l.times, 95), l.failures);
        failures += l.failures;
    }
    for (const Line& l : lines) {
        if (l.port == 1)
            continue;
        const double extra = Median(l.times) - kPauseAfterSendMs - base;
        const bool ok = extra <= 0.5;
        met = met && ok;
        std::printf("  %s against the pseudo-terminal: %+.3f ms  (goal within 0.5 ms: %s)\n",
                    l.name, extra, ok ? "met" : "NOT met");
    }
    for (const Line& l : lines)
        link.ModbusClose(l.port);
    for (Line& l : lines)
        l.sim->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 && met ? 0 : 1;
}
