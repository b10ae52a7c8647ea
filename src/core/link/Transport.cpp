#include "link/Transport.h"

#include "link/TrafficLog.h"
#include "platform/LineDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace kel {

namespace {

// Sleeps to the end of the pause. Linux may wake a sleeper up to the thread's timer slack late
// (50 us by default), which every transaction would pay on top of its pause: for this one wait
// the slack is made as small as it goes, and the thread's own is put back afterwards.
void SleepToPauseEnd(PauseClock::TimePoint end) {
#if defined(__linux__)
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::this_thread::sleep_until(end);
    if (slack > 0)
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
#else
    std::this_thread::sleep_until(end);
#endif
}

} // namespace

const PauseClock& PauseClock::Steady() {
    static const PauseClock clock{
        [] { return std::chrono::steady_clock::now(); },
        SleepToPauseEnd,
    };
    return clock;
}

int SendFrame(LineDevice& device, TrafficLog& log, const Bytes& frame,
              PauseClock::TimePoint& pauseEnd, const PauseClock& clock) {
    device.Purge();
    if (!device.Write(frame.data(), frame.size()))
        return 94;
    // The pause runs from the end of the write; the log entry is written while it runs.
    pauseEnd = clock.now() + std::chrono::milliseconds(kPauseAfterSendMs);
    log.Log("Send", frame.data(), frame.size());
    return 0;
}

namespace {

// Reads into buffer from `have` on, count(total) bytes at a time, until complete(total) says the
// frame is whole, count says nothing more fits, or the wait is over (see ReplyWait). Returns the
// bytes then in the buffer; whole tells whether complete() ended it.
std::size_t Collect(LineDevice& device, const ReplyWait& wait, std::uint8_t* buffer,
                    std::size_t have, const std::function<std::size_t(std::size_t)>& count,
                    const std::function<bool(std::size_t)>& complete, bool& whole) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    whole = false;
    const bool bounded = wait.boundMs >= 0;
    const Clock::time_point boundEnd = wait.pauseEnd + milliseconds(bounded ? wait.boundMs : 0);
    std::size_t received = have;
    for (;;) {
        const std::size_t want = count(received);
        if (want == 0)
            return received;
        int maxWaitMs = -1;
        if (bounded) {
            const auto from = std::max(Clock::now(), wait.pauseEnd);
            maxWaitMs = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<milliseconds>(boundEnd - from).count()));
        }
        const std::size_t before = received;
        const int n = device.Read(
            buffer + received, want, [&](std::size_t got) { return complete(before + got); },
            wait.pauseEnd, maxWaitMs);
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            if (complete(received)) {
                whole = true;
                return received;
            }
        }
        // A device that went away answers nothing more: no use waiting out the time-out.
        if (n < 0 && device.Lost())
            return received;
        const auto now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<milliseconds>(now - wait.pauseEnd).count();
        if (elapsed > wait.timeoutMs || (bounded && now >= boundEnd))
            return received;
        // A failing port answers at once; wait a little instead of spinning until the time-out.
        if (n < 0)
            std::this_thread::sleep_for(milliseconds(10));
    }
}

} // namespace

const char* LinkLogTitle(ReplyScanner::Piece::Kind kind) {
    switch (kind) {
    case ReplyScanner::Piece::kEcho:
        return "Echo";
    case ReplyScanner::Piece::kNoise:
        return "Noise";
    case ReplyScanner::Piece::kForeign:
        return "Foreign";
    }
    return "Received";
}

ReplyScanner::Verdict ReceiveReply(LineDevice& device, TrafficLog& log, ReplyScanner& scanner,
                                   const ReplyWait& wait, std::uint8_t* buffer,
                                   std::size_t& received, const PauseClock& clock,
                                   PauseClock::TimePoint* lastByteAt) {
    using Verdict = ReplyScanner::Verdict;
    bool whole = false;
    received = Collect(
        device, wait, buffer, 0, [&](std::size_t total) { return scanner.Needed(buffer, total); },
        [&](std::size_t total) { return scanner.Scan(buffer, total) != Verdict::kNeedMore; },
        whole);
    const PauseClock::TimePoint at = clock.now();
    const Verdict verdict = whole ? scanner.Decided() : scanner.Finish(buffer, received);
    if (whole && lastByteAt)
        *lastByteAt = at;
    for (const ReplyScanner::Piece& p : scanner.Pieces())
        log.Log(LinkLogTitle(p.kind), buffer + p.at, p.bytes);
    switch (verdict) {
    case Verdict::kReply:
    case Verdict::kBadReply:
        log.Log("Received", buffer + scanner.ReplyAt(), scanner.ReplyBytes());
        break;
    case Verdict::kEchoFault:
    case Verdict::kNoEcho: // what came in its place, the reply alone when any came
        if (received > 0)
            log.Log("Echo Error", buffer, received);
        break;
    default:
        break;
    }
    if (whole)
        clock.sleepUntil(wait.pauseEnd);
    return verdict;
}

std::size_t ReceiveMbapFrame(LineDevice& device, TrafficLog& log, std::uint16_t transactionId,
                             const ReplyWait& wait, std::uint8_t* buffer, const PauseClock& clock,
                             PauseClock::TimePoint* lastByteAt) {
    auto reached = [](std::size_t want) {
        return [want](std::size_t total) { return total >= want; };
    };
    auto toward = [](std::size_t want) {
        return [want](std::size_t total) { return want - total; };
    };
    for (;;) {
        bool whole = false;
        Collect(device, wait, buffer, 0, toward(kMbapPrefixBytes), reached(kMbapPrefixBytes),
                whole);
        if (!whole)
            return 0;
        const std::size_t length = MbapAnnouncedLength(buffer);
        if (length == 0) {
            // Out of step with the stream: nothing after this can be trusted to start a frame.
            log.Log("Received", buffer, kMbapPrefixBytes);
            clock.sleepUntil(wait.pauseEnd);
            return kMbapPrefixBytes;
        }
        Collect(device, wait, buffer, kMbapPrefixBytes, toward(length), reached(length), whole);
        if (!whole)
            return 0;
        const PauseClock::TimePoint at = clock.now();
        log.Log("Received", buffer, length);
        if (MbapTransactionId(buffer) == transactionId) {
            if (lastByteAt)
                *lastByteAt = at;
            clock.sleepUntil(wait.pauseEnd);
            return length;
        }
    }
}

} // namespace kel
