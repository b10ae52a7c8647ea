#pragma once
// Finding the reply among what a real line delivers after a request. Pure: no port, no clock.
//
// A clean line delivers the reply and nothing else. A real RS-485 line may deliver first
//  - the request itself, read back by a two-wire adapter whose receiver stays on (the echo),
//  - a few stray bytes (an unbiased line idles into a 0x00 or 0xFF: noise),
//  - whole frames from another station, or a late reply to an earlier request (foreign frames).
// The scanner is shown the bytes received so far, again and again as more come, and says when
// they hold the reply (or a damaged one), and what came before it.
//
// The echo: with EchoMode::kAuto, received bytes that begin with exactly the request are its
// echo; with kOn they must, or the line has a fault: no echo came (nothing at all, or the reply
// without it: the adapter does not read back what it sends), or what came differed (a collision
// or a wiring fault changed what was sent); with kOff every byte belongs to what follows. None of
// the replies to functions 1, 3, 15 and 16 can begin with the whole request, so kAuto never takes a
// reply for an echo; a write reply begins like its request, which is why kAuto waits for the whole
// request before it decides.
//
// After the echo, at most kMaxNoiseBytes bytes before a frame are skipped as noise. A frame that
// starts there is taken when its check (CRC or LRC and framing) passes: the reply when it has the
// expected station, function (or its exception) and length, else a foreign frame, dropped, and
// the search goes on after it. A frame with the expected start whose check fails is a damaged
// reply, unless a later start within it proves to be the reply; so a clean line's damaged reply
// is judged as soon as it is whole, as it always was.

#include "link/ModbusFrame.h"
#include "platform/PortOptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

class ReplyScanner {
public:
    static constexpr std::size_t kMaxNoiseBytes = 8;
    // The longest frame there is: an RTU or ASCII frame of the longest Modbus message.
    static constexpr std::size_t kMaxFrameBytes = 2 * 258 + 5;

    struct Expect {
        bool rtu = true;
        std::uint8_t station = 0;
        std::uint8_t function = 0;
        std::size_t replyBytes = 0; // the whole frame of the expected (non-exception) reply
        const std::uint8_t* request = nullptr; // the request frame as written
        std::size_t requestBytes = 0;
        EchoMode echo = EchoMode::kOff;
    };

    enum class Verdict {
        kNeedMore,  // undecided: more bytes are needed
        kReply,     // the reply, at ReplyAt() for ReplyBytes(); its check passed
        kBadReply,  // a damaged reply (or, after the wait, what stood where the reply belongs)
        kEchoFault, // EchoMode::kOn: what came in place of the echo differed from the request
        kNoEcho,    // EchoMode::kOn: no echo came: nothing at all, or the reply without it
        kNone,      // after the wait: nothing that could be the reply came
    };

    struct Piece {
        enum Kind { kEcho, kNoise, kForeign };
        Kind kind;
        std::size_t at;
        std::size_t bytes;
    };

    explicit ReplyScanner(const Expect& expect);

    // Looks at the bytes received so far (all of them, from the first after the request). A
    // decided verdict stays.
    Verdict Scan(const std::uint8_t* buffer, std::size_t received);
    // No more bytes will come (the wait is over): the verdict on what did.
    Verdict Finish(const std::uint8_t* buffer, std::size_t received);
    // How many bytes to read next: no more than the nearest possible end of a frame, so a read
    // never waits for bytes that the reply does not have. 0 once decided.
    std::size_t Needed(const std::uint8_t* buffer, std::size_t received) const;

    Verdict Decided() const { return m_verdict; }
    std::size_t ReplyAt() const { return m_replyAt; }
    std::size_t ReplyBytes() const { return m_replyBytes; }
    // Echo, noise and foreign frames before the reply, in the order they came; none after an
    // echo fault (kEchoFault, kNoEcho), where all that came stands in the echo's place.
    const std::vector<Piece>& Pieces() const { return m_pieces; }
    std::size_t NoiseBytes() const;
    // The bound on what a reply with everything before it may take.
    static std::size_t Capacity(const Expect& expect);

private:
    struct FrameHere;
    FrameHere FrameAt(const std::uint8_t* buffer, std::size_t received, std::size_t at) const;
    Verdict ScanFrom(const std::uint8_t* buffer, std::size_t received, bool final);
    void Decide(Verdict verdict, std::size_t at, std::size_t bytes);
    void AddNoise(std::size_t upTo);
    // With the echo required and bytes that are not it: the scan's verdict on them as a reply
    // says which fault it is.
    Verdict InsteadOfEcho(Verdict scanned, std::size_t received);

    Expect m_expect;
    bool m_echoOpen;              // the echo is still undecided
    bool m_insteadOfEcho = false; // EchoMode::kOn and what came is not the echo
    std::size_t m_base = 0; // where the reply may start: after the echo and any foreign frames
    Verdict m_verdict = Verdict::kNeedMore;
    std::size_t m_replyAt = 0;
    std::size_t m_replyBytes = 0;
    std::vector<Piece> m_pieces;
};

} // namespace kel
