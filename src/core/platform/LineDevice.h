#pragma once
// What the link moves its frames through: one open port of any kind. A serial port
// (SerialDevice), or a TCP connection to a serial device server or a Modbus TCP gateway
// (NetDevice). Opening differs per kind; once open, every kind reads, writes, purges and times
// out alike, so the link's transport is the same for all. The link keeps one per open port and
// uses it from one thread at a time.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kel {

class LineDevice {
public:
    virtual ~LineDevice() = default;

    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The device went away while open: the system reported it gone or hung up (an unplugged USB
    // adapter, a pseudo-terminal whose other side closed, a connection the far end or the
    // network closed). Nothing can pass through it again; only a new Open gives a working port.
    // Cleared by Open and Close.
    virtual bool Lost() const = 0;

    // Throws away whatever waits in both directions (earlier replies, stray bytes) and clears
    // the port's error state.
    virtual void Purge() = 0;

    // Writes all bytes within the write time-out (100 ms + 10 ms per byte). False on failure or
    // when the time-out passes first.
    virtual bool Write(const std::uint8_t* data, std::size_t count) = 0;

    // Tells a read that the bytes so far (received counts this read's bytes) make a whole frame.
    using ReadDone = std::function<bool(std::size_t received)>;
    using TimePoint = std::chrono::steady_clock::time_point;

    // One read as the port time-outs define it, counted from `from` when that lies ahead (the
    // end of the pause after a request), not from now: it ends when count bytes have arrived,
    // when kReadIntervalMs pass after a byte, or when kReadTotalConstantMs +
    // kReadTotalPerByteMs * count pass in all; where the system lets it look at bytes as they
    // come, also as soon as done() says the frame is whole, so a reply is taken the moment it is
    // complete. maxWaitMs >= 0 ends it at the latest that long after `from` (or now, when
    // later), whatever the port time-outs allow. Returns the bytes read (0 when nothing came),
    // -1 when the port failed before any byte came.
    virtual int Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done, TimePoint from,
                     int maxWaitMs) = 0;

    // The same read with its time-outs counted from now.
    int Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done = {}) {
        return Read(buffer, count, done, std::chrono::steady_clock::now(), -1);
    }

    // The port's fixed time-outs, the same on every platform. A network port adds its allowance
    // to each (NetDevice).
    static constexpr int kReadIntervalMs = 100;      // gap between two bytes that ends a read
    static constexpr int kReadTotalConstantMs = 500; // one read waits 500 ms ...
    static constexpr int kReadTotalPerByteMs = 10;   // ... plus 10 ms per requested byte
    static constexpr int kWriteTotalConstantMs = 100;
    static constexpr int kWriteTotalPerByteMs = 10;

    // The deadlines of one read under those time-outs, for the kinds that wait on their own
    // (allowanceMs: what a network port adds to each).
    struct ReadDeadlines {
        ReadDeadlines(TimePoint from, std::size_t count, int maxWaitMs, int allowanceMs = 0)
            : start(std::max(std::chrono::steady_clock::now(), from)),
              total(start + std::chrono::milliseconds(maxWaitMs >= 0
                                                          ? maxWaitMs
                                                          : kReadTotalConstantMs + allowanceMs +
                                                                kReadTotalPerByteMs *
                                                                    static_cast<long long>(count))),
              intervalMs(kReadIntervalMs + allowanceMs) {}

        // When the read ends, got bytes having come so far, the last of them at lastByte.
        TimePoint With(std::size_t got, TimePoint lastByte) const {
            if (got == 0)
                return total;
            return std::min(total,
                            std::max(lastByte, start) + std::chrono::milliseconds(intervalMs));
        }

        TimePoint start; // now, or `from` when that lies ahead: the time-outs count from here
        TimePoint total; // the whole read's end
        int intervalMs;
    };
};

} // namespace kel
