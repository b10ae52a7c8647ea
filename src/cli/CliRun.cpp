/*
 * Runs one link operation from the command line a set number of times. It opens the port with the
 * options' line settings and calls RunOnce once per repetition on a fixed schedule. Each failure
 * is reported with echo diagnostics and advice. The port is then closed and timing statistics are
 * printed when asked for. RunOnce picks the read or write call by command name and prints read
 * values as one space-separated line.
 */
#include "CliRun.h"

#include "link/ElementMap.h"
#include "link/ModbusFrame.h"
#include "link/ModbusLink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace kel {

// Takes the samples by value because it sorts them. Nearest rank: with 10 samples, p=95 gives
// ceil(9.5)=10, the largest, and p=50 gives rank 5, the fifth smallest.
double Percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * samples.size()));
    // A rank of 0 (p near 0) is raised to 1, and a rank past the end is cut to the last sample, so
    // the index stays inside the vector.
    return samples[std::min(samples.size(), std::max<std::size_t>(rank, 1)) - 1];
}

namespace {

std::string Ms(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.1f", ms);
    return buf;
}

// The words an element takes: a 32-bit counter element is two words.
bool Is32BitElement(const std::string& element, int code, int quantity) {
    ResolvedElement el;
    return ResolveElement(element.c_str(), code, quantity, el) && kElementMap[el.row].is32Bit;
}

// One operation; returns the link's result and prints read values.
int RunOnce(const CliOptions& o, ModbusLink& link, std::ostream& out) {
    const char* name = o.element.c_str();
    std::string line;
    if (o.command == "read-words") {
        // Room for the resolved quantity, which a 32-bit counter doubles.
        std::vector<std::uint16_t> words(2 * static_cast<std::size_t>(o.count));
        const int r = link.ModbusReadWords(o.port, o.station, name, o.count, words.data());
        if (r != MB_OK)
            return r;
        // The count printed is the resolved quantity, not o.count, so both words of each 32-bit
        // element appear.
        ResolvedElement el;
        ResolveElement(name, kFnReadWords, o.count, el);
        for (int i = 0; i < el.quantity; ++i)
            line += (i ? " " : "") + std::to_string(words[i]);
    } else if (o.command == "read-bits") {
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(o.count));
        const int r = link.ModbusReadBits(o.port, o.station, name, o.count, bits.data());
        if (r != MB_OK)
            return r;
        for (int i = 0; i < o.count; ++i)
            line += (i ? " " : "") + std::to_string(bits[i]);
    } else if (o.command == "write-words") {
        // Each value is one word, but a 32-bit element is counted in elements. So 4 values write
        // q=2, and 3 values are refused before the link is called.
        int q = static_cast<int>(o.values.size());
        if (Is32BitElement(o.element, kFnWriteWords, q)) {
            if (q % 2 != 0)
                return MB_ERR_BAD_ARG; // a 32-bit counter takes two words
            q /= 2;
        }
        return link.ModbusWriteWords(o.port, o.station, name, q, o.values.data());
    } else {
        // Every other command writes bits: each value is converted to std::uint8_t and the count
        // is the number of values.
        std::vector<std::uint8_t> bits(o.values.begin(), o.values.end());
        return link.ModbusWriteBits(o.port, o.station, name, static_cast<int>(bits.size()),
                                    bits.data());
    }
    out << line << '\n';
    out.flush();
    return MB_OK;
}

} // namespace

int RunLinkOperation(const CliOptions& o, ModbusLink& link, std::ostream& out, std::ostream& err) {
    const int opened = link.ModbusOpen(o.port, o.baud, o.EffectiveDataBits(), o.stopBits, o.parity,
                                       o.mode, o.attempts, o.timeoutMs);
    if (opened != MB_OK) {
        err << "kelbridge-cli: " << LinkResultText(opened);
        const LinkOpenFailure f = link.LastOpenFailure();
        // The stored open failure is shown only when it belongs to this port and has a reason.
        if (f.port == o.port && !f.reason.empty())
            err << " -- " << f.reason;
        err << '\n';
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    int failures = 0;
    // Repetition i is due at first + i*interval: with 500 ms, i=3 starts 1500 ms in. A slow
    // operation shortens the next wait instead of shifting all later ones.
    const auto first = Clock::now();
    for (int i = 0; i < o.repeat; ++i) {
        if (i > 0 && o.intervalMs > 0)
            std::this_thread::sleep_until(
                first + std::chrono::milliseconds(static_cast<long long>(o.intervalMs) * i));
        const auto start = Clock::now();
        const int r = RunOnce(o, link, out);
        // Recorded for failures too, and covers the whole RunOnce call, printing included.
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (r != MB_OK) {
            ++failures;
            err << "kelbridge-cli: " << LinkResultText(r) << '\n';
            // The line's fault behind a call that found no reply: the echo, missing or changed.
            int line = r;
            // Only a missing reply is reclassified; the advice is then chosen from the
            // reclassified result instead of r.
            if (r == MB_ERR_NO_REPLY && link.EchoFaulted(o.port)) {
                line = link.EchoMissing(o.port) ? MB_LINE_NO_ECHO : MB_LINE_ECHO_FAULT;
                err << "kelbridge-cli: " << LinkResultText(line) << '\n';
            }
            const std::string advice = EchoAdvice(line, link.EchoedWhileOff(o.port));
            if (!advice.empty())
                err << "kelbridge-cli: " << advice << '\n';
            if (link.PortLost(o.port)) {
                // The repeats left would all fail at once: say why and stop.
                err << "kelbridge-cli: " << PortLossReason(link.LastPortLoss()) << '\n';
                break;
            }
        }
    }
    // Also reached after the early break; the statistics then count only the repetitions that ran.
    link.ModbusClose(o.port);
    if (o.stats)
        out << "transactions " << times.size() << ", failures " << failures << ", median "
            << Ms(Percentile(times, 50)) << " ms, 95th percentile " << Ms(Percentile(times, 95))
            << " ms\n";
    return failures == 0 ? 0 : 1;
}

} // namespace kel
