#pragma once
// Moving one frame each way over an open port of any kind, with the traffic log. Knows nothing of
// Modbus but how an exception reply ends a read early and how a Modbus TCP header tells the
// length and the transaction of a frame.

#include "link/ModbusFrame.h"
#include "link/ReplyScanner.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kel {

class LineDevice;
class TrafficLog;

// The pause after every request, before the reply is collected. Modules need it to turn their
// RS-485 driver around; it is the link's pacing and costs every transaction 50 ms.
constexpr int kPauseAfterSendMs = 50;

// What the pause after a send is measured and waited with: the steady clock and a sleep until a
// time point. Tests give their own to see which deadline was asked for.
struct PauseClock {
    using TimePoint = std::chrono::steady_clock::time_point;
    std::function<TimePoint()> now;
    std::function<void(TimePoint)> sleepUntil;

    static const PauseClock& Steady();
};

// Purges the port (leftovers of earlier replies go), writes the frame and logs it as "Send".
// Sets pauseEnd to the end of the write + 50 ms: the pause the line keeps before the next
// request, during which ReceiveFrame already collects the reply. Returns 0, or 94 when the write
// failed (then nothing is logged and there is no pause).
int SendFrame(LineDevice& device, TrafficLog& log, const Bytes& frame,
              PauseClock::TimePoint& pauseEnd, const PauseClock& clock = PauseClock::Steady());

// How long a reply is waited for. Both limits count from the end of the pause.
struct ReplyWait {
    PauseClock::TimePoint pauseEnd;
    // Gives up when, between two reads, more than this has passed; each read itself waits as
    // the port time-outs allow (at least 500 ms when nothing comes).
    int timeoutMs = 500;
    // >= 0: no wait goes past pauseEnd + boundMs, whatever the port time-outs allow (a probe of
    // a station that may not be there). -1: the time-outs alone.
    int boundMs = -1;
};

// Collects the reply the scanner looks for (ReplyScanner.h) into buffer, which holds
// ReplyScanner::Capacity bytes; received tells how many came. Reads ask for no more than the
// reply may still need, so a port that can only wait out its time-outs (Win32) never waits for
// bytes that will not come. Bytes that come during the pause are taken as they come (POSIX), so
// the reply's log entries and checks are made inside it; a decided reply returns no earlier than
// the end of the pause. Logs what came before the reply ("Echo", "Noise", "Foreign"), then the
// reply (or the damaged one) as "Received", or an echo that differed as "Echo Error". After a
// time-out the scanner's final verdict is returned (at once when the device went away meanwhile)
// and a cut-off reply is not logged. With lastByteAt given, a decided reply also sets it to the
// clock's time right after the read that completed it (the link's tap measures the response time
// with it).
ReplyScanner::Verdict ReceiveReply(LineDevice& device, TrafficLog& log, ReplyScanner& scanner,
                                   const ReplyWait& wait, std::uint8_t* buffer,
                                   std::size_t& received,
                                   const PauseClock& clock = PauseClock::Steady(),
                                   PauseClock::TimePoint* lastByteAt = nullptr);

// The traffic log's title for what came before a reply.
const char* LinkLogTitle(ReplyScanner::Piece::Kind kind);

// The same for a Modbus TCP reply: frames are read one at a time as their headers announce them
// (the stream is never read past a frame), and each is logged as "Received". One of another
// transaction (the late reply to an earlier attempt) is dropped and the wait goes on, within the
// same limits; the one of `transactionId` ends it. Returns its length, or 0 after a time-out. A
// header that cannot be Modbus TCP ends the wait with its kMbapPrefixBytes bytes, for the
// unframing to refuse. buffer holds at least MbapFrameLength(kMbapMaxLength) bytes.
std::size_t ReceiveMbapFrame(LineDevice& device, TrafficLog& log, std::uint16_t transactionId,
                             const ReplyWait& wait, std::uint8_t* buffer,
                             const PauseClock& clock = PauseClock::Steady(),
                             PauseClock::TimePoint* lastByteAt = nullptr);

} // namespace kel
