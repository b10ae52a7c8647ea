// What a bus scan costs against simulated modules on a pseudo-terminal, with the real link and
// the probe waits a real line at each bit rate would need.
//
//  1. A line at a new project's settings (19200 bit/s, odd parity, RTU), stations 1-31 with
//     3 modules: found by the first combination. Goal: under 10 s.
//  2. A full scan: 3 modules at the least likely settings (the last combination tried, 1200
//     bit/s, no parity, ASCII), every combination of the eight bit rates, three parities and two
//     framings before it silent: the time and the frames sent.
//
// Usage: bench_scan [--skip-full]

#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "workflow/BusScan.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace kel;

namespace {

struct Run {
    ScanResult result;
    double seconds = 0;
};

Run ScanSimulatedLine(int mode, const SimLineSettings& line, const std::filesystem::path& dir) {
    ModuleSimulator sim(mode);
    sim.SetRequiredLine(line);
    sim.AddStation(3, kModelAi12);
    sim.AddStation(17, kModelDio32);
    sim.AddStation(31, kModelAio24);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        std::exit(1);
    }
    ModbusLinkConfig config;
    const std::string device = sim.DevicePath();
    config.resolvePort = [device](int, std::string& path, std::string&) {
        path = device;
        return true;
    };
    config.logPath = dir / "modbusdll.log"; // the log stays on, as in the program
    ModbusLink link(config);
    std::atomic<bool> cancel{false};
    Run run;
    const auto t0 = std::chrono::steady_clock::now();
    run.result = RunBusScan(link, ScanOptions(), cancel);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return run;
}

void Print(const char* title, const Run& run) {
    const ScanResult& r = run.result;
    std::printf("%s\n", title);
    std::printf("  time                          %8.2f s\n", run.seconds);
    std::printf("  frames sent                   %8ld  (%.1f ms each)\n", r.framesSent,
                r.framesSent ? 1000.0 * run.seconds / r.framesSent : 0.0);
    std::printf("  combinations tried            %5d of %d\n", r.combinationsTried, r.combinations);
    std::printf("  modules found                 %8zu", r.modules.size());
    if (!r.modules.empty()) {
        const ScanLine& l = r.modules.front().line;
        static const char* parity[] = {"none", "odd", "even"};
        std::printf("  at %d bit/s, %s parity, %s", l.baud, parity[l.parity],
                    l.mode == kLinkModeRtu ? "RTU" : "ASCII");
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    bool full = true;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--skip-full"))
            full = false;

    char tmpl[] = "/tmp/kelbench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::filesystem::path dir = tmpl;

    const std::vector<ScanLine> order = ScanCombinations(ScanOptions());
    std::printf("probe wait after the 50 ms pause, margin 20 ms: %d ms at 19200 8O1 RTU, %d ms "
                "at 1200 7N1 ASCII\n",
                ProbeReplyWaitMs(order.front(), 20), ProbeReplyWaitMs(order.back(), 20));

    SimLineSettings defaults;
    defaults.baud = 19200;
    defaults.parity = kParityOdd;
    const Run quick = ScanSimulatedLine(kLinkModeRtu, defaults, dir);
    Print("line at a new project's settings, stations 1-31, 3 modules", quick);
    const bool quickOk = quick.result.modules.size() == 3 && quick.seconds < 10;
    std::printf("  goal under 10 s with all 3 found: %s\n", quickOk ? "met" : "NOT met");

    bool fullOk = true;
    if (full) {
        SimLineSettings least;
        least.baud = order.back().baud;
        least.parity = order.back().parity;
        const Run all = ScanSimulatedLine(order.back().mode, least, dir);
        Print("full scan, 3 modules at the least likely settings, stations 1-31", all);
        fullOk = all.result.modules.size() == 3;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return quickOk && fullOk ? 0 : 1;
}
