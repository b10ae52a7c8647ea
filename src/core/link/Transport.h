#pragma once
// Moving one frame each way over an open port, with the traffic log. Knows nothing of Modbus but
// how an exception reply ends a read early.

#include "link/ModbusFrame.h"

#include <cstddef>
#include <cstdint>

namespace kel {

class SerialDevice;
class TrafficLog;

// The pause after every request, before the reply is collected. Modules need it to turn their
// RS-485 driver around; it is the link's pacing and costs every transaction 50 ms.
constexpr int kPauseAfterSendMs = 50;

// Purges the port (leftovers of earlier replies go), writes the frame, logs it as "Send" and
// pauses. Returns 0, or 94 when the write failed (then nothing is logged and there is no pause).
int SendFrame(SerialDevice& device, TrafficLog& log, const Bytes& frame);

// Collects a reply of `wanted` bytes into buffer, ending early on an exception reply. Gives up
// when, between two reads, more than timeoutMs have passed since the start; each read waits as
// the port time-outs allow (at least 500 ms when nothing comes). Returns the bytes received and
// logs them as "Received", or 0 after a time-out (bytes so far are dropped, nothing is logged).
std::size_t ReceiveFrame(SerialDevice& device, TrafficLog& log, bool rtu, int timeoutMs,
                         std::uint8_t* buffer, std::size_t wanted);

} // namespace kel
