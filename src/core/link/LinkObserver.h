#pragma once
// The tap on the link: what a data call did on the line, handed to whoever watches (the command
// line's --trace, a traffic view).
//
// One record per attempt, not per call. A call that succeeds at its third attempt reports three
// records: the two failures (time-out, checksum, exception) with their own bytes, then the
// success. Those retries are what an engineer hunting a flaky line or a miswired station needs
// to see; a single record per call would show only the last attempt and hide them. `attempt`
// and `attempts` tell the records of one call apart (the last one carries the call's result).
//
// Observers are called on the thread that made the data call, after the whole call has finished
// and after the link's own lock is released, in the order the attempts were made. They are
// called one at a time under the observer lock, so that once RemoveObserver returns the observer
// is never called again and may be destroyed. An observer must therefore be quick and must not
// call back into the link (not even AddObserver/RemoveObserver: that would deadlock).

#include "link/ModbusFrame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// Why an attempt failed when the line itself, not the station, was at fault.
constexpr const char* kEchoDifferedReason =
    "the echo of the request differed: a collision or wiring fault";
constexpr const char* kNoEchoReason =
    "no echo of the request came, though the port requires one: the adapter does not read back "
    "what it sends";

struct LinkTransaction {
    std::int64_t timeMs = 0; // when the attempt began, ms since the epoch (system clock)
    int port = 0;
    int station = 0;
    int function = 0;     // Modbus function code: 1, 3, 15 or 16
    std::string element;  // the name as the caller passed it, "D4094"
    int address = 0;      // Modbus address the element resolved to
    int quantity = 0;     // as the caller passed it
    int wireQuantity = 0; // elements on the line (twice the quantity for the 32-bit counters)
    int attempt = 1;      // 1-based
    int attempts = 1;     // the port's attempts per transaction
    Bytes sent;           // the request frame as written (RTU with CRC, ASCII with ':' .. CR LF)
    Bytes received;       // the reply frame as received; empty when nothing whole came in time
    // What a real line delivered before the reply (see ReplyScanner.h), none on a clean line:
    Bytes echo;                 // the request read back by the adapter
    Bytes noise;                // stray bytes skipped, in the order they came
    std::vector<Bytes> foreign; // whole frames of another station, or late replies, dropped
    // The echo was to come first (EchoMode::kOn) and was missing or differed (kEchoDifferedReason);
    // `echo` holds what came instead. The attempt's result is then MB_ERR_NO_REPLY.
    bool echoFault = false;
    // Of an echo fault: no echo came at all (kNoEchoReason), nothing or the reply alone, which
    // `echo` then holds; the adapter reads nothing back, and the port's echo wants auto.
    bool echoMissing = false;
    // The port's echo is off (EchoMode::kOff), yet what came began with the request itself: the
    // adapter reads back what it sends. `echo` holds it when it stood whole before the reply;
    // turning the port's echo to auto is the cure, not a hunt for noise or another station.
    bool echoWhileOff = false;
    int result = 0; // link result of this attempt (LinkResult.h)
    // From the end of the write to the arrival of the reply's last byte, in ms; -1 when no reply
    // came (time-out, failed write).
    double responseMs = -1;
    // A probe of a station number that may hold nobody (the bus scan, ModbusSetProbing): its
    // silence is the expected answer, so it says nothing of the link's health. Shown, counted
    // nowhere.
    bool probe = false;
};

class ILinkObserver {
public:
    virtual ~ILinkObserver() = default;
    virtual void OnTransaction(const LinkTransaction& transaction) = 0;
};

} // namespace kel
