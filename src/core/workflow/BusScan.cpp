#include "workflow/BusScan.h"

#include "data/CQorDataBase.h"
#include "link/ModbusFrame.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <tuple>

namespace kel {

namespace {

// Bit rates and parities, most common first (see the top of BusScan.h).
const int kBaudsByLikelihood[] = {19200, 9600, 38400, 115200, 57600, 4800, 2400, 1200};
const int kParitiesByLikelihood[] = {kParityOdd, kParityEven, kParityNone};
const int kModesByLikelihood[] = {kLinkModeRtu, kLinkModeAscii};

const ScanLine kDefaultLine; // a new project's line

template <std::size_t N> int RankIn(const int (&values)[N], int value) {
    return static_cast<int>(std::find(std::begin(values), std::end(values), value) -
                            std::begin(values));
}

// The values of `wanted` that `known` holds, in `known`'s order; all of `known` when empty.
template <std::size_t N>
std::vector<int> Pick(const std::vector<int>& wanted, const int (&known)[N]) {
    std::vector<int> out;
    for (int v : known)
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), v) != wanted.end())
            out.push_back(v);
    return out;
}

// The ident read: model code and firmware version.
constexpr const char* kIdentElement = "D4094";
constexpr int kIdentWords = 2;
// The normal reply time-out; the probe's bound ends every wait long before it.
constexpr int kProbeTimeoutMs = 500;

// What a Modbus gateway answers for a station behind it that is not there: no module.
bool GatewayFoundNothing(int result) {
    return result == 10 || result == 11;
}

// The combinations worth trying on a network port: the far side's serial port has its own bit
// rate and parity, so through a device server's tunnel only the framing matters (the first
// combination of each), and a Modbus TCP gateway takes one pass whatever the settings.
std::vector<ScanLine> ForNetwork(const std::vector<ScanLine>& lines, LinkPortKind kind) {
    std::vector<ScanLine> out;
    for (const ScanLine& line : lines) {
        const bool framingTried = std::any_of(
            out.begin(), out.end(), [&](const ScanLine& l) { return l.mode == line.mode; });
        if (out.empty() || (kind == LinkPortKind::kTunnel && !framingTried))
            out.push_back(line);
    }
    return out;
}

} // namespace

std::vector<ScanLine> ScanCombinations(const ScanOptions& options) {
    std::vector<ScanLine> lines;
    for (int mode : Pick(options.modes, kModesByLikelihood))
        for (int parity : Pick(options.parities, kParitiesByLikelihood))
            for (int baud : Pick(options.bauds, kBaudsByLikelihood)) {
                ScanLine line;
                line.baud = baud;
                line.parity = parity;
                line.mode = mode;
                line.stopBits = options.stopBits;
                lines.push_back(line);
            }
    auto key = [](const ScanLine& l) {
        const int baudRank = RankIn(kBaudsByLikelihood, l.baud);
        const int parityRank = RankIn(kParitiesByLikelihood, l.parity);
        const int changed = (l.baud != kDefaultLine.baud) + (l.parity != kDefaultLine.parity);
        return std::make_tuple(RankIn(kModesByLikelihood, l.mode), changed, baudRank + parityRank,
                               baudRank);
    };
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const ScanLine& a, const ScanLine& b) { return key(a) < key(b); });
    if (options.first) {
        const ScanLine& first = *options.first;
        auto chosen = [](const std::vector<int>& wanted, const auto& known, int value) {
            const bool valid = RankIn(known, value) < static_cast<int>(std::size(known));
            return valid && (wanted.empty() ||
                             std::find(wanted.begin(), wanted.end(), value) != wanted.end());
        };
        if (chosen(options.bauds, kBaudsByLikelihood, first.baud) &&
            chosen(options.parities, kParitiesByLikelihood, first.parity) &&
            chosen(options.modes, kModesByLikelihood, first.mode)) {
            lines.erase(std::remove(lines.begin(), lines.end(), first), lines.end());
            lines.insert(lines.begin(), first);
        }
    }
    return lines;
}

int ProbeReplyWaitMs(const ScanLine& line, int marginMs) {
    const bool rtu = line.mode == kLinkModeRtu;
    if (line.baud <= 0)
        return std::max(0, marginMs);
    const int request =
        static_cast<int>(BuildReadRequest(1, kFnReadWords, 4094, kIdentWords).size());
    const int reply = ExpectedReplyLength(kFnReadWords, kIdentWords);
    const auto chars = rtu ? RtuFrameLength(request) + RtuFrameLength(reply)
                           : AsciiFrameLength(request) + AsciiFrameLength(reply);
    const int bitsPerChar = 1 + line.DataBits() + (line.parity != kParityNone ? 1 : 0) +
                            (line.stopBits == kStopBitsTwo ? 2 : 1);
    const long long bits = static_cast<long long>(chars) * bitsPerChar;
    const long long wireMs = (bits * 1000 + line.baud - 1) / line.baud;
    return static_cast<int>(wireMs) + std::max(0, marginMs);
}

ScanResult RunBusScan(ModbusLink& link, const ScanOptions& options, const std::atomic<bool>& cancel,
                      const ScanProgressFn& progress) {
    ScanResult result;
    std::vector<ScanLine> lines = ScanCombinations(options);
    result.combinations = static_cast<int>(lines.size());
    // Station 0 is the broadcast address: nobody answers it.
    const int first = std::max(1, options.firstStation);
    const int last = std::min(31, options.lastStation);

    for (std::size_t i = 0; i < lines.size() && !result.cancelled; ++i) {
        if (cancel) {
            result.cancelled = true;
            break;
        }
        ++result.combinationsTried;
        const int opened =
            link.ModbusOpen(options.port, lines[i].baud, lines[i].DataBits(), lines[i].stopBits,
                            lines[i].parity, lines[i].mode, 1, kProbeTimeoutMs);
        if (opened == MB_ERR_BAD_ARG) {
            result.refused.push_back(lines[i]);
            continue;
        }
        if (opened != MB_OK) {
            result.openResult = opened;
            result.openFailure = link.LastOpenFailure();
            result.openError = result.openFailure.reason;
            break;
        }
        // Once the port is open it is known whether it reaches the line over the network.
        const LinkPortKind kind = link.PortKind(options.port);
        if (kind != LinkPortKind::kSerial && lines.size() > 1) {
            std::vector<ScanLine> left(lines.begin() + static_cast<long>(i), lines.end());
            left = ForNetwork(left, kind);
            lines.erase(lines.begin() + static_cast<long>(i), lines.end());
            lines.insert(lines.end(), left.begin(), left.end());
            result.combinations = static_cast<int>(lines.size());
        }
        const ScanLine& line = lines[i];
        link.ModbusSetReplyWait(options.port, ProbeReplyWaitMs(line, options.replyMarginMs));
        // Most of these reads go to station numbers nobody holds: not failures of the link.
        link.ModbusSetProbing(options.port, true);

        bool answered = false;
        for (int station = first; station <= last; ++station) {
            if (progress) {
                ScanProgress p;
                p.combination = static_cast<int>(i) + 1;
                p.combinations = result.combinations;
                p.line = line;
                p.station = station;
                p.framesSent = result.framesSent;
                progress(p);
            }
            if (cancel) {
                result.cancelled = true;
                break;
            }
            std::uint16_t ident[kIdentWords] = {};
            const int r =
                link.ModbusReadWords(options.port, station, kIdentElement, kIdentWords, ident);
            ++result.framesSent;
            if (r == MB_OK || (IsDeviceException(r) && !GatewayFoundNothing(r))) {
                // A refusal is an answer too: something at this address speaks these settings.
                FoundModule m;
                m.station = station;
                m.line = line;
                if (r == MB_OK) {
                    m.model = ident[0];
                    m.firmware = ident[1];
                    m.modelName = ModelNameOf(m.model);
                } else {
                    m.exception = r;
                }
                result.modules.push_back(m);
                answered = true;
            } else if (r == MB_ERR_CHECKSUM || r == MB_ERR_FRAME) {
                ++result.damagedReplies;
            } else if (link.PortLost(options.port)) {
                // Every further probe would fail at once and say nothing of the line.
                result.openResult = MB_PORT_LOST;
                result.portLoss = link.LastPortLoss();
                result.openError = PortLossReason(result.portLoss);
                break;
            }
        }
        if (answered || result.openResult != MB_OK)
            break;
    }
    link.ModbusClose(options.port);
    return result;
}

} // namespace kel
