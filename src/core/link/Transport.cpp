#include "link/Transport.h"

#include "link/TrafficLog.h"
#include "platform/SerialDevice.h"

#include <chrono>
#include <thread>

namespace kel {

const PauseClock& PauseClock::Steady() {
    static const PauseClock clock{
        [] { return std::chrono::steady_clock::now(); },
        [](TimePoint t) { std::this_thread::sleep_until(t); },
    };
    return clock;
}

int SendFrame(SerialDevice& device, TrafficLog& log, const Bytes& frame, const PauseClock& clock) {
    device.Purge();
    if (!device.Write(frame.data(), frame.size()))
        return 94;
    // The pause runs from the end of the write; the log entry is written while it runs.
    const PauseClock::TimePoint resume = clock.now() + std::chrono::milliseconds(kPauseAfterSendMs);
    log.Log("Send", frame.data(), frame.size());
    clock.sleepUntil(resume);
    return 0;
}

std::size_t ReceiveFrame(SerialDevice& device, TrafficLog& log, bool rtu, int timeoutMs,
                         std::uint8_t* buffer, std::size_t wanted) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::size_t received = 0;
    auto complete = [&](std::size_t total) {
        return total >= wanted || ReplyEndsEarly(rtu, buffer, total);
    };
    for (;;) {
        const std::size_t before = received;
        const int n = device.Read(buffer + received, wanted - received,
                                  [&](std::size_t got) { return complete(before + got); });
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            if (complete(received)) {
                log.Log("Received", buffer, received);
                return received;
            }
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed > timeoutMs)
            return 0;
        // A failing port answers at once; wait a little instead of spinning until the time-out.
        if (n < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace kel
