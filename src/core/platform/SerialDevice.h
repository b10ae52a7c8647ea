#pragma once
// One serial port, opened exclusively, raw 8-bit, no flow control: the serial kind of LineDevice.
// The link keeps one per open port and uses it from one thread at a time.
//
// POSIX: termios on a non-blocking descriptor; exclusive through TIOCEXCL and an flock() lock, so
// a second opener (in this or another process, root included) is refused as busy. Waiting is
// poll() on the descriptor. Win32: CreateFileW on "\\.\COMn", the comm-state, queue and time-out
// calls, synchronous ReadFile/WriteFile.

#include "platform/LineDevice.h"
#include "platform/SerialAccess.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kel {

// The kernel's RS-485 mode (Linux): the UART's driver switches the transceiver with RTS around
// each send, for adapters and boards that do not switch themselves. Off leaves the driver's own
// setting alone.
enum class Rs485Mode {
    kOff,
    kRtsOnSend,    // RTS active while sending
    kRtsAfterSend, // RTS active after sending (an inverted driver enable)
};

struct Rs485Setting {
    Rs485Mode mode = Rs485Mode::kOff;
    int delayBeforeSendMs = 0; // between raising RTS and the first bit
    int delayAfterSendMs = 0;  // between the last bit and dropping RTS
};

// Line settings. stopBits and parity use the Win32 codes: stop bits 0 one, 1 one and a half,
// 2 two; parity 0 none, 1 odd, 2 even.
struct SerialLine {
    int baud = 19200;
    int dataBits = 8;
    int stopBits = 0;
    int parity = 1;
    // Set on open and the driver's own setting put back on close; a driver that refuses it fails
    // the open (kRs485Refused). Not offered on Windows, where the adapters switch themselves.
    Rs485Setting rs485;
};

// Why an open failed.
struct SerialError {
    enum Kind {
        kNone,
        kNotFound,         // no such device
        kDenied,           // no permission
        kBusy,             // held by another program or another opener
        kInvalidParameter, // a line setting the port cannot take (Win32 error 87)
        kNotSerial,        // the path names something that is not a serial device
        kRs485Refused,     // the driver does not take the RS-485 mode asked for
        kOther,
    };
    Kind kind = kNone;
    int systemCode = 0;  // errno or the Win32 error code
    std::string text;    // for people: "device is in use by another program"
    SerialAccess access; // kDenied: what would give access
};

class SerialDevice : public LineDevice {
public:
    SerialDevice();
    ~SerialDevice() override; // closes
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device at path (POSIX: a file name such as /dev/ttyUSB0 or a pseudo-terminal;
    // Win32: "\\.\COM3", UTF-8) and sets the line. Closes a device this object held before.
    bool Open(const std::string& path, const SerialLine& line, SerialError& error);
    void Close() override;
    bool IsOpen() const override;
    bool Lost() const override;
    void Purge() override;
    bool Write(const std::uint8_t* data, std::size_t count) override;

    // POSIX takes bytes that come before `from` at once, so a reply that arrives during the
    // pause is whole when it ends, and ends a read as soon as done() says so; Win32 waits until
    // `from` and then reads as the port time-outs allow (the driver cannot look at the bytes).
    using LineDevice::Read;
    int Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done, TimePoint from,
             int maxWaitMs) override;

    static constexpr int kInputQueueBytes = 4096;
    static constexpr int kOutputQueueBytes = 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kel
