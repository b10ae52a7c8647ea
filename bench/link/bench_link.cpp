// What the link itself costs, apart from the pacing it must keep.
//
//  1. 200 one-word reads from a simulated module over a pseudo-terminal: the median time per
//     transaction beyond the 50 ms pause after each send, and the CPU time the calling thread
//     (the link) spends per transaction. Goals: under 1 ms, under 0.2 ms.
//  2. Beside it, a lean Modbus master on the same pseudo-terminal: the same request frame written
//     raw and the reply read back, no pause, no log, no checks. Its median round trip is what a
//     transaction cannot avoid; the link's time beyond its pause should be no more than that.
//     The simulator answers during the link's pause, which is when the link collects, logs and
//     checks the reply, so its extra time is what lies outside the pause: building and writing
//     the request (with the purge) and waking up when the pause ends. For reference the median
//     cost of one traffic log entry is printed too.
//  3. The link's tap: the same reads, alternately with no observer and with one that only
//     counts, the median time and CPU per transaction of each. With no observer a call makes
//     one atomic load and records nothing, so the two medians without an observer (here and in
//     1) should agree, and one observer should add only the copying of two short frames.
//  4. One read from a silent station with a 10 s reply time-out: the CPU time the link spends
//     waiting. Goal: near 0.
//  5. A line whose adapter reads back every request: the time per transaction beyond the pause
//     with echo auto there, against echo off on a clean line, and echo auto on a clean line (the
//     default everywhere). In blocks that take turns, the port opened again between blocks.
//     Goal: echo auto on the echoing line within 0.05 ms of echo off on the clean one.
//
// Usage: bench_link [--count N] [--silent-ms MS] [--ascii]

#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "link/LinkObserver.h"
#include "link/ModbusLink.h"
#include "link/Transport.h"

#include "link/ModbusFrame.h"
#include "link/TrafficLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

class CountingObserver : public ILinkObserver {
public:
    void OnTransaction(const LinkTransaction&) override { ++count; }
    long count = 0;
};

double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The lean master: raw write of the request frame, read until the whole reply is in. Returns the
// median round trip in ms, or a negative value when the device cannot be used.
double LeanRoundTrip(const std::string& device, const Bytes& request, std::size_t replyLength,
                     int count, int& failures) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    std::vector<double> times;
    std::vector<std::uint8_t> reply(replyLength);
    for (int i = 0; i < count; ++i) {
        // Spaced like the link's transactions, so both start from the same idle machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterSendMs));
        const auto t0 = std::chrono::steady_clock::now();
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            ++failures;
            continue;
        }
        std::size_t got = 0;
        while (got < replyLength) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n = ::read(fd, reply.data() + got, replyLength - got);
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        times.push_back(MsSince(t0));
        if (got < replyLength)
            ++failures;
    }
    ::close(fd);
    return times.empty() ? -1 : Median(times);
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
    EchoMode echo = EchoMode::kOff;
    config.portOptions = [&echo](int) {
        PortOptions options;
        options.echo = echo;
        return options;
    };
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
        // The CPU clock is read outside the timed span: on a virtual machine each reading is a
        // system call of its own.
        const double c0 = ThreadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        const int r = link.ModbusReadWords(1, 1, "D4094", 1, w);
        wall.push_back(MsSince(t0));
        cpu.push_back(ThreadCpuMs() - c0);
        if (r != MB_OK)
            ++failures;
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

    // The tap, no observer and one counting observer in turn, so that both see the same machine.
    {
        CountingObserver counter;
        std::vector<double> wallBare, cpuBare, wallTap, cpuTap;
        int tapFailures = 0;
        for (int i = 0; i < 2 * count; ++i) {
            const bool tapped = i % 2 == 1;
            if (tapped)
                link.AddObserver(&counter);
            std::uint16_t w[1];
            const double c0 = ThreadCpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            const int r = link.ModbusReadWords(1, 1, "D4094", 1, w);
            const double t = MsSince(t0);
            const double c = ThreadCpuMs() - c0;
            if (tapped)
                link.RemoveObserver(&counter);
            (tapped ? wallTap : wallBare).push_back(t);
            (tapped ? cpuTap : cpuBare).push_back(c);
            if (r != MB_OK)
                ++tapFailures;
        }
        std::printf("tap, %d reads each, alternating, %d failed, %ld reported\n", count,
                    tapFailures, counter.count);
        std::printf("  no observer:  median %8.3f ms, CPU median %6.3f ms per transaction\n",
                    Median(wallBare), Median(cpuBare));
        std::printf("  one observer: median %8.3f ms, CPU median %6.3f ms per transaction\n",
                    Median(wallTap), Median(cpuTap));
        std::printf("  observer's extra: %+.3f ms time, %+.3f ms CPU (medians)\n",
                    Median(wallTap) - Median(wallBare), Median(cpuTap) - Median(cpuBare));
        failures += tapFailures;
    }

    // One traffic log entry as the link writes it (open, lock, append, close), into a file of
    // its own.
    std::vector<double> logTimes;
    {
        TrafficLog probe(dir / "entry-cost.log");
        const Bytes reply = FrameRtu({1, 3, 2, 0, 200});
        for (int i = 0; i < count; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            probe.Log("Received", reply.data(), reply.size());
            logTimes.push_back(MsSince(t0));
        }
    }
    std::printf("  one traffic log entry          %8.3f ms  (median)\n", Median(logTimes));

    // The lean master on the same pseudo-terminal, once the link has let go of it.
    link.ModbusClose(1);
    const Bytes message = BuildReadRequest(1, kFnReadWords, 4094, 1);
    const int expected = ExpectedReplyLength(kFnReadWords, 1);
    const Bytes request = mode == kLinkModeRtu ? FrameRtu(message) : FrameAscii(message);
    const std::size_t replyLength =
        mode == kLinkModeRtu ? RtuFrameLength(expected) : AsciiFrameLength(expected);
    int leanFailures = 0;
    const double lean = LeanRoundTrip(device, request, replyLength, count, leanFailures);
    std::printf("lean master, same request raw, no pause, %d failed\n", leanFailures);
    std::printf("  median round trip             %8.3f ms\n", lean);
    std::printf("  link's extra time / lean round trip  %.2f  (goal <= 1: %s)\n", overhead / lean,
                overhead <= lean ? "met" : "NOT met");
    if (link.ModbusOpen(1, 19200, dataBits, 0, 1, mode, 1, silentMs) != MB_OK) {
        std::fprintf(stderr, "reopen failed: %s\n", link.LastOpenFailure().reason.c_str());
        return 1;
    }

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
    // The echoing line.
    {
        struct Setup {
            const char* name;
            EchoMode echo;
            bool lineEchoes;
            std::vector<double> wall;
        };
        Setup setups[] = {{"echo off, clean line     ", EchoMode::kOff, false, {}},
                          {"echo auto, echoing line  ", EchoMode::kAuto, true, {}},
                          {"echo auto, clean line    ", EchoMode::kAuto, false, {}}};
        constexpr int kBlock = 20;
        int echoFailures = 0;
        for (int done = 0; done < count; done += kBlock)
            for (Setup& setup : setups) {
                echo = setup.echo;
                SimLineFlaws flaws;
                flaws.echo = setup.lineEchoes;
                sim.SetLineFlaws(flaws);
                if (link.ModbusOpen(1, 19200, dataBits, 0, 1, mode, 1, silentMs) != MB_OK) {
                    std::fprintf(stderr, "reopen failed\n");
                    return 1;
                }
                for (int i = 0; i < kBlock; ++i) {
                    std::uint16_t w[1];
                    const auto t0 = std::chrono::steady_clock::now();
                    if (link.ModbusReadWords(1, 1, "D4094", 1, w) != MB_OK)
                        ++echoFailures;
                    setup.wall.push_back(MsSince(t0) - kPauseAfterSendMs);
                }
            }
        std::printf("adapter echo, %d one-word reads each in blocks of %d, %d failed\n",
                    static_cast<int>(setups[0].wall.size()), kBlock, echoFailures);
        for (const Setup& setup : setups)
            std::printf("  %s beyond the 50 ms: median %7.3f ms\n", setup.name,
                        Median(setup.wall));
        const double extra = Median(setups[1].wall) - Median(setups[0].wall);
        std::printf("  echo auto on the echoing line - echo off on the clean line: %+.3f ms "
                    "(goal within 0.05 ms: %s)\n",
                    extra, std::abs(extra) <= 0.05 ? "met" : "NOT met");
        failures += echoFailures;
    }
    link.ModbusClose(1);
    sim.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
