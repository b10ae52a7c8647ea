#pragma once
// A serial line inside this process: two ends joined by memory, for the module simulator where
// the system has no pseudo-terminals (Windows), so the demo mode and the tests need no null-modem
// driver there.
//
// The owner (the simulator) creates a VirtualLine and serves the far end through it. While it
// exists the line is registered under an endpoint name of its own, "virtual://line-N", which the
// port map and the link take as they take a device path; only this process can open it. The
// master end is VirtualLineDevice, the virtual kind of LineDevice: it keeps the port time-outs
// exactly as a serial port read on POSIX does and, like a serial port, has one opener at a time.
// The line remembers the settings the master opened it with, so the owner can stay silent to a
// master at other settings, as a module set to another line would.
//
// Closing the line (or destroying it) takes it out of the registry: an open master is Lost(), as
// with a pseudo-terminal whose other side closed, and a later Open fails.
//
// Thread-safe: the two ends may be used from different threads. Every wait is on the line's
// condition variable.

#include "platform/LineDevice.h"
#include "platform/SerialDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kel {

// True when text names a virtual line (begins with "virtual://", the scheme in any case), whether
// or not such a line exists.
bool IsVirtualEndpoint(const std::string& text);

// True while a line of that endpoint name is open in this process.
bool VirtualLineExists(const std::string& endpoint);

struct VirtualLineState; // what the two ends share

// The owner's end.
class VirtualLine {
public:
    // Bytes either way beyond this many waiting are lost, as on a port whose queue overran.
    static constexpr std::size_t kQueueBytes = SerialDevice::kInputQueueBytes;

    VirtualLine();  // a fresh line under a name no other line of this process had
    ~VirtualLine(); // closes
    VirtualLine(const VirtualLine&) = delete;
    VirtualLine& operator=(const VirtualLine&) = delete;

    // "virtual://line-3"; it stays the same after Close.
    const std::string& Endpoint() const;

    // Waits up to waitMs (< 0: with no limit) for bytes the master wrote and takes up to count of
    // them. Returns the bytes taken, 0 when the wait ended with none, -1 once the line is closed
    // (a waiting call returns at once when that happens).
    int ReadFromMaster(std::uint8_t* buffer, std::size_t count, int waitMs);
    // Hands the bytes to the master at once. While no master has the line open they go nowhere,
    // as on a wire with nobody at the other end.
    void WriteToMaster(const std::uint8_t* data, std::size_t count);

    // The settings of the master that holds the line open, or of the last one after it closed;
    // false while none ever opened it.
    bool MasterLine(SerialLine& line) const;

    // Ends the line: it leaves the registry, waits on either end return, the master is Lost().
    void Close();

private:
    std::shared_ptr<VirtualLineState> m_state;
};

// The master's end: a virtual line opened like a serial port.
class VirtualLineDevice : public LineDevice {
public:
    VirtualLineDevice() = default;
    ~VirtualLineDevice() override; // closes
    VirtualLineDevice(const VirtualLineDevice&) = delete;
    VirtualLineDevice& operator=(const VirtualLineDevice&) = delete;

    // Opens the line registered under endpoint with the line settings (any the link accepts: the
    // line has no hardware to refuse them). False with a reason for people when no such line is
    // open ("no such device ...") or another master holds it. Closes a line this object held
    // before.
    bool Open(const std::string& endpoint, const SerialLine& line, std::string& error);
    void Close() override;
    bool IsOpen() const override;
    // True once the owner closed the line.
    bool Lost() const override;
    // Drops what waits for the master.
    void Purge() override;
    // Hands the bytes to the owner at once; false when the line is closed.
    bool Write(const std::uint8_t* data, std::size_t count) override;
    // Takes bytes as they come, before `from` too, and ends as soon as done() says the frame is
    // whole; otherwise the port time-outs, as SerialDevice on POSIX.
    using LineDevice::Read;
    int Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done, TimePoint from,
             int maxWaitMs) override;

private:
    std::shared_ptr<VirtualLineState> m_state;
};

} // namespace kel
