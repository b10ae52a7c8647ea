#include "link/Transport.h"

#include "link/TrafficLog.h"
#include "platform/SerialDevice.h"

#include <chrono>
#include <thread>

namespace kel {

int SendFrame(SerialDevice& device, TrafficLog& log, const Bytes& frame) {
    device.Purge();
    if (!device.Write(frame.data(), frame.size()))
        return 94;
    log.Log("Send", frame.data(), frame.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterSendMs));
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
