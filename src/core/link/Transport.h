#pragma once
// Moving one frame each way over an open port, with the traffic log. Knows nothing of Modbus but
// how an exception reply ends a read early.

#include "link/ModbusFrame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kel {

class SerialDevice;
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

// Purges the port (leftovers of earlier replies go), writes the frame and pauses 50 ms counted
// from the end of the write. The "Send" log entry is written inside the pause, so its file work
// adds nothing to the transaction as long as it takes less than the pause. Returns 0, or 94 when
// the write failed (then nothing is logged and there is no pause).
int SendFrame(SerialDevice& device, TrafficLog& log, const Bytes& frame,
              const PauseClock& clock = PauseClock::Steady());

// Collects a reply of `wanted` bytes into buffer, ending early on an exception reply. Gives up
// when, between two reads, more than timeoutMs have passed since the start; each read waits as
// the port time-outs allow (at least 500 ms when nothing comes). Returns the bytes received and
// logs them as "Received", or 0 after a time-out (bytes so far are dropped, nothing is logged).
std::size_t ReceiveFrame(SerialDevice& device, TrafficLog& log, bool rtu, int timeoutMs,
                         std::uint8_t* buffer, std::size_t wanted);

} // namespace kel
