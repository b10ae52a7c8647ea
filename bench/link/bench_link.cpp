// What the link itself costs, apart from the pacing it must keep.
//
//  1. 200 one-word reads from a simulated module over a pseudo-terminal: the median time per
//     transaction beyond the 50 ms pause after each send, and the CPU time the calling thread
//     (the link) spends per transaction. Goals: under 1 ms, under 0.2 ms.
//  2. One read from a silent station with a 10 s reply time-out: the CPU time the link spends
//     waiting. Goal: near 0.
//
// Usage: bench_link [--count N] [--silent-ms MS] [--ascii]

#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "link/ModbusLink.h"
#include "link/Transport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace kel;

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    int count = 200;
    int silentMs = 10000;
    int mode = kLinkModeRtu;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--silent-ms") && i + 1 < argc)
            silentMs = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--ascii"))
            mode = kLinkModeAscii;
    }

    ModuleSimulator sim(mode);
    sim.AddStation(1, kModelAi12);
    sim.AddStation(2, kModelAi12);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(2, silent);

    char tmpl[] = "/tmp/kelbench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::filesystem::path dir = tmpl;
    ModbusLinkConfig config;
    const std::string device = sim.DevicePath();
    config.resolvePort = [device](int, std::string& path, std::string&) {
        path = device;
        return true;
    };
    config.logPath = dir / "modbusdll.log"; // the log stays on: it is part of every transaction
    ModbusLink link(config);

    const int dataBits = mode == kLinkModeRtu ? 8 : 7;
    if (link.ModbusOpen(1, 19200, dataBits, 0, 1, mode, 1, silentMs) != MB_OK) {
        std::fprintf(stderr, "open failed: %s\n", link.LastOpenFailure().reason.c_str());
        return 1;
    }

    std::vector<double> wall, cpu;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::uint16_t w[1];
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuMs();
        if (link.ModbusReadWords(1, 1, "D4094", 1, w) != MB_OK)
            ++failures;
        cpu.push_back(ThreadCpuMs() - c0);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    const double overhead = Median(wall) - kPauseAfterSendMs;
    double cpuTotal = 0;
    for (double c : cpu)
        cpuTotal += c;
    const double cpuPer = cpuTotal / count;
    std::printf("framing %s, %d one-word reads, %d failed\n",
                mode == kLinkModeRtu ? "RTU" : "ASCII", count, failures);
    std::printf("  median time per transaction   %8.3f ms\n", Median(wall));
    std::printf("  overhead beyond the 50 ms     %8.3f ms  (goal < 1 ms: %s)\n", overhead,
                overhead < 1.0 ? "met" : "NOT met");
    std::printf("  link CPU per transaction      %8.3f ms  (goal < 0.2 ms: %s)\n", cpuPer,
                cpuPer < 0.2 ? "met" : "NOT met");

    if (silentMs > 0) {
        std::uint16_t w[1];
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuMs();
        const int r = link.ModbusReadWords(1, 2, "D4094", 1, w);
        const double c = ThreadCpuMs() - c0;
        const double t =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        std::printf("silent station, reply time-out %d ms: result %d after %.0f ms\n", silentMs, r,
                    t);
        std::printf("  link CPU while waiting        %8.3f ms  (%.4f%% of the wait)\n", c,
                    100.0 * c / t);
    }
    link.ModbusClose(1);
    sim.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
