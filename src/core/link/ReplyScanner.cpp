#include "link/ReplyScanner.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kel {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr int kHighestStation = 247;

// Byte i of the message of a frame starting at `at`: >= 0, -1 when not received yet, -2 when an
// ASCII frame has no hex digits there.
int MessageByte(bool rtu, const std::uint8_t* buffer, std::size_t received, std::size_t at,
                std::size_t i) {
    if (rtu)
        return at + i < received ? buffer[at + i] : -1;
    const std::size_t c = at + 1 + 2 * i;
    if (c + 1 >= received)
        return -1;
    const int h = HexDigitValue(buffer[c]);
    const int l = HexDigitValue(buffer[c + 1]);
    return h < 0 || l < 0 ? -2 : h << 4 | l;
}

std::size_t FrameBytes(bool rtu, std::size_t messageBytes) {
    return rtu ? RtuFrameLength(static_cast<int>(messageBytes))
               : AsciiFrameLength(static_cast<int>(messageBytes));
}

// Where message byte i has been received, in frame bytes from the frame's start.
std::size_t BytesToKnow(bool rtu, std::size_t i) {
    return rtu ? i + 1 : 3 + 2 * i;
}

} // namespace

// What starts at one position of the buffer.
struct ReplyScanner::FrameHere {
    enum State { kNotStart, kIncomplete, kWhole };
    State state = kNotStart;
    bool maybeOurs = false;  // what has come does not rule out the expected reply
    bool ours = false;       // kWhole: the expected station, function and length
    bool valid = false;      // kWhole: its check passed
    std::size_t bytes = 0;   // kWhole: the frame's length
    std::size_t needEnd = 0; // kIncomplete: the buffer length at which more can be told
};

ReplyScanner::ReplyScanner(const Expect& expect)
    : m_expect(expect), m_echoOpen(expect.echo != EchoMode::kOff && expect.requestBytes > 0) {}

std::size_t ReplyScanner::Capacity(const Expect& expect) {
    return (expect.echo != EchoMode::kOff ? expect.requestBytes : 0) + kMaxNoiseBytes +
           expect.replyBytes + 2 * kMaxFrameBytes;
}

std::size_t ReplyScanner::NoiseBytes() const {
    std::size_t n = 0;
    for (const Piece& p : m_pieces)
        if (p.kind == Piece::kNoise)
            n += p.bytes;
    return n;
}

ReplyScanner::FrameHere ReplyScanner::FrameAt(const std::uint8_t* buffer, std::size_t received,
                                              std::size_t at) const {
    const bool rtu = m_expect.rtu;
    FrameHere f;
    if (!rtu && buffer[at] != ':')
        return f;
    // Until the header tells otherwise, the expected reply may start here: reading its whole
    // length is what a clean line needs.
    auto incomplete = [&](std::size_t needEnd, bool maybeOurs) {
        f.state = FrameHere::kIncomplete;
        f.maybeOurs = maybeOurs;
        f.needEnd = needEnd;
        return f;
    };
    const int station = MessageByte(rtu, buffer, received, at, 0);
    if (station == -2 || station > kHighestStation)
        return f;
    const bool ourStation = station == m_expect.station;
    if (station == -1)
        return incomplete(at + m_expect.replyBytes, true);
    const int function = MessageByte(rtu, buffer, received, at, 1);
    if (function == -2)
        return f;
    if (function == -1)
        return incomplete(ourStation ? at + m_expect.replyBytes : at + BytesToKnow(rtu, 1),
                          ourStation);
    const bool exception = function > 0x80;
    // Function byte 0x80 is no exception code: the link has always taken such a reply of the
    // station as its data.
    const bool data80 = function == 0x80;
    const bool ourStart = ourStation && (function == m_expect.function ||
                                         function == (m_expect.function | 0x80) || data80);
    const auto whole = [&](std::size_t bytes) {
        f.state = FrameHere::kWhole;
        f.ours =
            ourStart && (exception ? bytes == FrameBytes(rtu, 3) : bytes == m_expect.replyBytes);
        f.maybeOurs = f.ours;
        f.bytes = bytes;
        Bytes message;
        const int check = rtu ? UnframeRtu(buffer + at, bytes, message)
                              : UnframeAscii(buffer + at, bytes, message);
        f.valid = check != 92 && check != 93 && check != 94;
        return f;
    };
    if (!rtu) {
        // An ASCII frame ends at its line feed, whatever its header says: a damaged count does
        // not keep the frame open.
        const std::size_t end = std::min(received, at + kMaxFrameBytes);
        for (std::size_t i = at + 5; i < end; ++i)
            if (buffer[i] == '\n')
                return whole(i + 1 - at);
    }
    std::size_t messageBytes = 0;
    if (data80) {
        if (!ourStart)
            return f;
        if (at + m_expect.replyBytes > received)
            return incomplete(at + m_expect.replyBytes, true);
        return whole(m_expect.replyBytes);
    }
    if (exception) {
        messageBytes = 3;
    } else if (function >= 1 && function <= 4) {
        const int count = MessageByte(rtu, buffer, received, at, 2);
        if (count == -2)
            return f;
        if (count == -1)
            return incomplete(ourStart ? at + m_expect.replyBytes : at + BytesToKnow(rtu, 2),
                              ourStart);
        messageBytes = 3 + static_cast<std::size_t>(count);
    } else if (function == 5 || function == 6 || function == 15 || function == 16) {
        messageBytes = 6;
    } else {
        return f;
    }
    const std::size_t bytes = FrameBytes(rtu, messageBytes);
    if (at + bytes > received)
        return incomplete(at + bytes, ourStart && (exception || bytes == m_expect.replyBytes));
    return whole(bytes);
}

void ReplyScanner::AddNoise(std::size_t upTo) {
    if (upTo > m_base)
        m_pieces.push_back(Piece{Piece::kNoise, m_base, upTo - m_base});
}

void ReplyScanner::Decide(Verdict verdict, std::size_t at, std::size_t bytes) {
    m_verdict = verdict;
    m_replyAt = at;
    m_replyBytes = bytes;
}

ReplyScanner::Verdict ReplyScanner::Scan(const std::uint8_t* buffer, std::size_t received) {
    if (m_verdict != Verdict::kNeedMore)
        return m_verdict;
    if (m_echoOpen) {
        const std::size_t compared = std::min(received, m_expect.requestBytes);
        // Nothing received yet (the buffer may be null then) agrees with any echo so far.
        if (compared > 0 && std::memcmp(buffer, m_expect.request, compared) != 0) {
            m_echoOpen = false; // not an echo: the reply starts at the first byte
            // A required echo is missing or changed: which, the bytes tell once they are seen
            // as a reply.
            m_insteadOfEcho = m_expect.echo == EchoMode::kOn;
        } else if (compared == m_expect.requestBytes) {
            m_echoOpen = false;
            m_pieces.push_back(Piece{Piece::kEcho, 0, m_expect.requestBytes});
            m_base = m_expect.requestBytes;
        } else {
            return m_verdict;
        }
    }
    return InsteadOfEcho(ScanFrom(buffer, received, false), received);
}

ReplyScanner::Verdict ReplyScanner::Finish(const std::uint8_t* buffer, std::size_t received) {
    if (m_verdict != Verdict::kNeedMore)
        return m_verdict;
    if (m_echoOpen) {
        m_echoOpen = false;
        // The start of the request and no more: what came was a reply that begins like it (a
        // write reply), or a cut-off echo.
        if (m_expect.echo == EchoMode::kOn) {
            if (received == 0) {
                Decide(Verdict::kNoEcho, 0, 0);
                return m_verdict;
            }
            m_insteadOfEcho = true;
        }
    }
    return InsteadOfEcho(ScanFrom(buffer, received, true), received);
}

ReplyScanner::Verdict ReplyScanner::InsteadOfEcho(Verdict scanned, std::size_t received) {
    if (!m_insteadOfEcho || scanned == Verdict::kNeedMore)
        return scanned;
    // The reply where the echo belonged, with no more than a few stray bytes before it: the
    // adapter reads nothing back. As much before the reply as the request itself, or no reply,
    // is the echo changed on its way (a read's echo is short enough to pass for noise).
    const bool replyAlone = scanned == Verdict::kReply && m_replyAt < m_expect.requestBytes;
    Decide(replyAlone ? Verdict::kNoEcho : Verdict::kEchoFault, 0, received);
    // All that came stands in the echo's place, shown whole as such: no pieces of it.
    m_pieces.clear();
    return m_verdict;
}

ReplyScanner::Verdict ReplyScanner::ScanFrom(const std::uint8_t* buffer, std::size_t received,
                                             bool final) {
    for (;;) {
        const std::size_t last = std::min(received, m_base + kMaxNoiseBytes + 1);
        std::size_t bad = kNone;
        std::size_t badBytes = 0;
        bool liveBefore = false; // an unfinished frame starts before the damaged one
        bool live = false;
        bool moved = false;
        for (std::size_t at = m_base; at < last; ++at) {
            const FrameHere f = FrameAt(buffer, received, at);
            if (f.state == FrameHere::kIncomplete) {
                live = true;
                if (bad == kNone)
                    liveBefore = true;
                continue;
            }
            if (f.state != FrameHere::kWhole)
                continue;
            if (f.ours && f.valid) {
                AddNoise(at);
                Decide(Verdict::kReply, at, f.bytes);
                return m_verdict;
            }
            if (f.ours) {
                if (bad == kNone) {
                    bad = at;
                    badBytes = f.bytes;
                }
                continue;
            }
            if (f.valid) {
                // A whole frame for someone else, after the damaged reply: that one stands.
                if (bad != kNone && at >= bad + badBytes)
                    break;
                AddNoise(at);
                m_pieces.push_back(Piece{Piece::kForeign, at, f.bytes});
                m_base = at + f.bytes;
                moved = true;
                break;
            }
        }
        if (moved)
            continue;
        if (bad != kNone) {
            // A later start inside the damaged frame may still turn out to be the reply.
            bool alternative = false;
            for (std::size_t at = bad + 1;
                 !final && at < std::min(received, bad + badBytes) && at <= m_base + kMaxNoiseBytes;
                 ++at) {
                const FrameHere f = FrameAt(buffer, received, at);
                alternative |= f.state == FrameHere::kIncomplete && f.maybeOurs;
            }
            if (final || (!alternative && !liveBefore)) {
                AddNoise(bad);
                Decide(Verdict::kBadReply, bad, badBytes);
            }
            return m_verdict;
        }
        const bool windowSeen = received > m_base + kMaxNoiseBytes;
        if (received - m_base >= m_expect.replyBytes && (final || (windowSeen && !live))) {
            // Nothing in reach starts a frame: judge what stands where the reply belongs, as a
            // clean line's garbage always was.
            Decide(Verdict::kBadReply, m_base, m_expect.replyBytes);
        } else if (final) {
            // A cut-off reply is no noise: nothing is counted of it.
            Decide(Verdict::kNone, m_base, 0);
        }
        return m_verdict;
    }
}

std::size_t ReplyScanner::Needed(const std::uint8_t* buffer, std::size_t received) const {
    if (m_verdict != Verdict::kNeedMore)
        return 0;
    std::size_t end = kNone;
    if (m_echoOpen) {
        end = m_expect.requestBytes;
        // A write reply begins like its request and is shorter: never wait past its end.
        if (received > 0) {
            const FrameHere f = FrameAt(buffer, received, 0);
            if (f.state == FrameHere::kIncomplete)
                end = std::min(end, f.needEnd);
        } else {
            end = std::min(end, m_expect.replyBytes);
        }
    } else {
        const std::size_t last = std::min(received, m_base + kMaxNoiseBytes + 1);
        for (std::size_t at = m_base; at < last; ++at) {
            const FrameHere f = FrameAt(buffer, received, at);
            if (f.state == FrameHere::kIncomplete)
                end = std::min(end, f.needEnd);
        }
        if (received <= m_base + kMaxNoiseBytes)
            end = std::min(end, received + m_expect.replyBytes);
    }
    const std::size_t capacity = Capacity(m_expect);
    if (end == kNone || end <= received)
        end = received + 1;
    return std::min(end, capacity) - std::min(received, capacity);
}

} // namespace kel
