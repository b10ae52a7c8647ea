#pragma once
// One serial port, opened exclusively, raw 8-bit, no flow control. The link keeps one per open
// port and uses it from one thread at a time.
//
// POSIX: termios on a non-blocking descriptor; exclusive through TIOCEXCL and an flock() lock, so
// a second opener (in this or another process, root included) is refused as busy. Waiting is
// poll() on the descriptor. Win32: CreateFileW on "\\.\COMn", the comm-state, queue and time-out
// calls, synchronous ReadFile/WriteFile.

#include "platform/SerialAccess.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kel {

// Line settings. stopBits and parity use the Win32 codes: stop bits 0 one, 1 one and a half,
// 2 two; parity 0 none, 1 odd, 2 even.
struct SerialLine {
    int baud = 19200;
    int dataBits = 8;
    int stopBits = 0;
    int parity = 1;
};

// Why an open failed.
struct SerialError {
    enum Kind {
        kNone,
        kNotFound,         // no such device
        kDenied,           // no permission
        kBusy,             // held by another program or another opener
        kInvalidParameter, // a line setting the port cannot take (Win32 error 87)
        kOther,
    };
    Kind kind = kNone;
    int systemCode = 0; // errno or the Win32 error code
    std::string text;   // for people: "device is in use by another program"
    SerialAccess access; // kDenied: what would give access
};

class SerialDevice {
public:
    SerialDevice();
    ~SerialDevice(); // closes
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device at path (POSIX: a file name such as /dev/ttyUSB0 or a pseudo-terminal;
    // Win32: "\\.\COM3", UTF-8) and sets the line. Closes a device this object held before.
    bool Open(const std::string& path, const SerialLine& line, SerialError& error);
    void Close();
    bool IsOpen() const;
    // The device went away while open: the system reported it gone or hung up (an unplugged USB
    // adapter, a pseudo-terminal whose other side closed). Nothing can pass through it again;
    // only a new Open, once the device is back, gives a working port. Cleared by Open and Close.
    bool Lost() const;

    // Throws away whatever waits in both directions (earlier replies, stray bytes) and clears
    // the port's error state.
    void Purge();

    // Writes all bytes within the write time-out (100 ms + 10 ms per byte). False on failure or
    // when the time-out passes first.
    bool Write(const std::uint8_t* data, std::size_t count);

    // Tells a read that the bytes so far (received counts this read's bytes) make a whole frame.
    using ReadDone = std::function<bool(std::size_t received)>;
    using TimePoint = std::chrono::steady_clock::time_point;

    // One read as the port time-outs define it: it ends when count bytes have arrived, when
    // kReadIntervalMs pass after a byte, or when kReadTotalConstantMs + kReadTotalPerByteMs *
    // count pass in all; on POSIX also as soon as done() says the frame is whole, so a reply is
    // taken the moment it is complete. Returns the bytes read (0 when nothing came), -1 when the
    // port failed before any byte came.
    int Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done = {});

    // The same read with its time-outs counted from `from` when that lies ahead (the end of the
    // pause after a request), not from now; maxWaitMs >= 0 ends it at the latest that long after
    // `from` (or now, when later), whatever the port time-outs allow. POSIX takes bytes that come
    // before `from` at once, so a reply that arrives during the pause is whole when it ends;
    // Win32 waits until `from` and then reads as the port time-outs allow.
    int Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done, TimePoint from,
             int maxWaitMs);

    // The port's fixed time-outs, the same on every platform.
    static constexpr int kReadIntervalMs = 100;      // gap between two bytes that ends a read
    static constexpr int kReadTotalConstantMs = 500; // one read waits 500 ms ...
    static constexpr int kReadTotalPerByteMs = 10;   // ... plus 10 ms per requested byte
    static constexpr int kWriteTotalConstantMs = 100;
    static constexpr int kWriteTotalPerByteMs = 10;
    static constexpr int kInputQueueBytes = 4096;
    static constexpr int kOutputQueueBytes = 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kel
