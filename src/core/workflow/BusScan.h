#pragma once
// Finding the modules on a line whose settings are not known: every station number is probed
// with one read of the ident words (D4094 model code, D4095 firmware version) at each
// combination of bit rate, parity and framing, until a combination gets an answer.
//
// All modules of one line share its settings, so once a combination gets an answer the scan
// finishes the station numbers at that combination and stops. A probe is one attempt with a
// short reply wait (ProbeReplyWaitMs), so a silent station costs the 50 ms pause after the send
// plus a few ms, not the 500 ms of a normal transaction.
//
// Combinations are tried most likely first (ScanCombinations):
//  0. The line the project is set to (ScanOptions::first), when there is one: a re-scan of a
//     known line, or one whose settings were entered by hand, is found by its first probes.
//  1. A new project's line: 19200 bit/s, odd parity, RTU (8 data bits; ASCII uses 7), one stop
//     bit. A line set up with this program and never changed is found by the first 31 probes.
//  2. RTU before ASCII: ASCII framing is rare on these lines (it doubles every frame), and
//     choosing it in the program is a deliberate change that few lines need.
//  3. Within one framing, lines that differ from the defaults in one setting (only the bit rate
//     or only the parity) before lines that differ in both: an engineer usually changes one
//     thing to match an existing line.
//  4. Then by how common each value is: bit rates 19200, 9600 (the most common Modbus rate and
//     that of older devices sharing a line), then the faster rates in the order lines are sped
//     up (38400, 115200, 57600), then the slow ones used only on long lines (4800, 2400, 1200);
//     parities odd (the default), even (the Modbus standard's), none.
//
// On a network port (NetEndpoint.h) the far side's serial port has its own settings: through a
// device server's tunnel only the framing is tried, through a Modbus TCP gateway one pass is
// made. A gateway's exceptions 10 and 11 (path unavailable, no answer from the station) find
// nothing.
//
// No Qt; runs on the caller's thread and blocks until done or cancelled.

#include "data/CQorDataBase.h" // FirmwareText
#include "link/ModbusLink.h"
#include "project/SerialSettings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// One combination of line settings.
struct ScanLine {
    int baud = 19200;
    int parity = kParityOdd; // kParityNone, kParityOdd, kParityEven
    int mode = kLinkModeRtu; // kLinkModeRtu, kLinkModeAscii
    int stopBits = kStopBitsOne;
    // 0: as the framing has it (RTU 8, ASCII 7); a project's line may say otherwise.
    int dataBits = 0;

    int DataBits() const { return dataBits > 0 ? dataBits : mode == kLinkModeAscii ? 7 : 8; }
    bool operator==(const ScanLine& o) const {
        return baud == o.baud && parity == o.parity && mode == o.mode && stopBits == o.stopBits &&
               DataBits() == o.DataBits();
    }
    bool operator!=(const ScanLine& o) const { return !(*this == o); }
};

// The line a project is set up for, as the scan tries it.
inline ScanLine ScanLineOf(const SerialSettings& s) {
    ScanLine line;
    line.baud = s.BaudRate;
    line.parity = s.Parity;
    line.mode = s.Mode == kLinkModeAscii ? kLinkModeAscii : kLinkModeRtu;
    line.stopBits = s.StopBit;
    line.dataBits = s.ByteSize;
    return line;
}

struct ScanOptions {
    int port = 1; // COMn, resolved by the link's configuration (port map or a given device)
    int firstStation = 1;
    int lastStation = 31;
    // Values to try; empty means all: the eight kLinkBaudRates, none/odd/even, RTU and ASCII.
    std::vector<int> bauds;
    std::vector<int> parities;
    std::vector<int> modes;
    int stopBits = kStopBitsOne;
    // Tried before all others when set: the line of the project the scan is for. Left out when
    // its values are not among those chosen above (an empty set chooses all).
    std::optional<ScanLine> first;
    // Added to a probe's wire time: the module's reply delay (2 ms unless changed), a USB
    // adapter's latency and the system's scheduling. A module whose reply delay is set higher
    // needs a larger margin to be found.
    int replyMarginMs = 20;
};

struct FoundModule {
    int station = 0;
    std::uint16_t model = 0;    // D4094: 100, 200, 201, 202; 0 when the station refused the read
    std::string modelName;      // "KX-AI12"; empty for a code that is not a known model
    std::uint16_t firmware = 0; // D4095
    int exception = 0;          // the exception code a station refused the ident read with
    ScanLine line;              // the settings it answered at
};

struct ScanProgress {
    int combination = 0; // 1-based, of `combinations`
    int combinations = 0;
    ScanLine line;       // the combination being tried
    int station = 0;     // the station about to be probed
    long framesSent = 0; // requests written so far, this one not yet
};

struct ScanResult {
    std::vector<FoundModule> modules; // in station order
    bool cancelled = false;
    long framesSent = 0;
    int combinationsTried = 0; // including the one that answered
    int combinations = 0;
    // Replies that arrived damaged (checksum or ASCII framing): something is on the line but
    // does not speak the settings tried, or the wiring is poor.
    int damagedReplies = 0;
    // Combinations the port refused to take (the link's 98), skipped.
    std::vector<ScanLine> refused;
    // The port could not be opened at all (the link's 97: missing, busy, denied), or its device
    // went away during the scan (MB_PORT_LOST): the scan ended there. MB_OK otherwise.
    int openResult = MB_OK;
    std::string openError; // for the command line: the link's own words
    // What the link knew of it, for a message in the user's language: the failed open (when
    // openResult is the link's 97), or the device that went away (MB_PORT_LOST).
    LinkOpenFailure openFailure;
    LinkPortLoss portLoss;
};

using ScanProgressFn = std::function<void(const ScanProgress&)>;

// The combinations of the options' value sets, most likely first (see the top of this file),
// the options' first line before them all (and not again among them). Values that are not link
// settings are dropped; an empty set stands for all values.
std::vector<ScanLine> ScanCombinations(const ScanOptions& options);

// The reply wait of one probe at a line's settings, in ms after the pause: the wire time of the
// request (a port's write ends when the bytes are queued, before they are on the wire) and of
// the ident reply at the bit rate, with start, data, parity and stop bits, plus the margin.
int ProbeReplyWaitMs(const ScanLine& line, int marginMs);

// Runs the scan on `link` (the port must not be open for anything else meanwhile; the scan opens
// it at each combination and closes it at the end). progress, when set, is called on this thread
// before every probe; it may set cancel. Setting cancel (from any thread) stops the scan before
// its next probe: the result holds what was found until then and cancelled is true.
ScanResult RunBusScan(ModbusLink& link, const ScanOptions& options, const std::atomic<bool>& cancel,
                      const ScanProgressFn& progress = {});

} // namespace kel
