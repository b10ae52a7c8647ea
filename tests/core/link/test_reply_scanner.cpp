// Finding the reply in what a real line delivers: an adapter's echo, stray bytes, frames for
// other stations, damaged replies. Every stream is fed both byte by byte (as a slow line hands
// it over) and whole (as a fast read does); both must come to the same verdict.

#include "link/ModbusFrame.h"
#include "link/ReplyScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace kel {
namespace {

using Verdict = ReplyScanner::Verdict;
using Kind = ReplyScanner::Piece::Kind;

// Picks RTU or ASCII framing for one message, so each case can build its request, reply and
// foreign frames in the mode it runs in.
Bytes Frame(bool rtu, const Bytes& message) {
    return rtu ? FrameRtu(message) : FrameAscii(message);
}

// Concatenates the parts in the order given; an empty list gives an empty stream.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One scripted line: the framing mode, the echo setting, which request was sent, how the received
// stream is built from the request and reply frames, and what both scanners must report.
struct Case {
    std::string name;
    bool rtu;
    EchoMode echo;
    std::uint8_t function; // of the request: 3 reads two words at 0x0FFE, 16 writes them
    // Builds the stream from the request frame and the right reply frame.
    Bytes (*stream)(bool rtu, const Bytes& request, const Bytes& reply);
    Verdict verdict;
    // Kinds of the pieces found before the reply, in stream order; in every case below it is empty
    // unless the verdict is kReply.
    std::vector<Kind> pieces;
    bool decidedEarly; // decided before the wait ends (else only Finish decides)
};

const Bytes kReadMessage = {1, 3, 0x0F, 0xFE, 0, 2};
const Bytes kReadReply = {1, 3, 4, 0, 100, 1, 0};
// The write reply repeats the station, function, address and count of its request, which is what
// the "a write reply begins like its request" case relies on.
const Bytes kWriteReply = {1, 16, 0x0F, 0xFE, 0, 2};

// Function 3 gives the fixed read; any other value builds a two-word write at the same address, so
// the write's request and reply share their first bytes.
Bytes RequestMessage(std::uint8_t function) {
    if (function == 3)
        return kReadMessage;
    const std::uint16_t words[2] = {0x0F0F, 0x0001};
    return BuildWriteWordsRequest(1, 0x0FFE, 2, words);
}

// Flips the lowest bit of the middle byte; e.g. an RTU reply of 9 bytes has byte 4 changed. The
// frame is taken by value, so the caller's copy stays intact. The frame must not be empty.
Bytes Damaged(Bytes frame) {
    frame[frame.size() / 2] ^= 0x01;
    return frame;
}

// Each entry becomes one instance of the parameterized test below and is run both byte by byte and
// whole.
const Case kCases[] = {
    {"clean reply", true, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) { return reply; }, Verdict::kReply, {}, true},
    {"echo, then the reply", true, EchoMode::kAuto, 3,
     [](bool, const Bytes& req, const Bytes& reply) { return Join({req, reply}); },
     Verdict::kReply, {Kind::kEcho}, true},
    {"echo required and there", true, EchoMode::kOn, 16,
     [](bool, const Bytes& req, const Bytes& reply) { return Join({req, reply}); },
     Verdict::kReply, {Kind::kEcho}, true},
    {"a write reply begins like its request: no echo", true, EchoMode::kAuto, 16,
     [](bool, const Bytes&, const Bytes& reply) { return reply; }, Verdict::kReply, {}, true},
    // Required: the reply alone, or nothing, is an echo that did not come (an adapter that
    // reads nothing back); anything else in its place is an echo that differed.
    {"echo required, the reply without it", true, EchoMode::kOn, 3,
     [](bool, const Bytes&, const Bytes& reply) { return reply; }, Verdict::kNoEcho, {}, true},
    {"echo required, a write's reply without it", true, EchoMode::kOn, 16,
     [](bool, const Bytes&, const Bytes& reply) { return reply; }, Verdict::kNoEcho, {}, true},
    {"echo required, an exception reply without it", true, EchoMode::kOn, 3,
     [](bool rtu, const Bytes&, const Bytes&) { return Frame(rtu, {1, 0x83, 2}); },
     Verdict::kNoEcho, {}, true},
    {"echo required, nothing came", true, EchoMode::kOn, 3,
     [](bool, const Bytes&, const Bytes&) { return Bytes(); }, Verdict::kNoEcho, {}, false},
    {"echo required, one bit changed by a collision", true, EchoMode::kOn, 3,
     [](bool, const Bytes& req, const Bytes& reply) { return Join({Damaged(req), reply}); },
     Verdict::kEchoFault, {}, true},
    {"echo required, cut short", true, EchoMode::kOn, 16,
     [](bool, const Bytes& req, const Bytes&) { return Bytes(req.begin(), req.begin() + 5); },
     Verdict::kEchoFault, {}, false},
    {"echo required, junk in its place", true, EchoMode::kOn, 3,
     [](bool, const Bytes&, const Bytes&) { return Bytes(12, 0xFF); }, Verdict::kEchoFault, {},
     true},
    {"echo required, a stray byte and the reply without it", true, EchoMode::kOn, 3,
     [](bool, const Bytes&, const Bytes& reply) { return Join({{0x00}, reply}); },
     Verdict::kNoEcho, {}, true},
    // Off: an echo is nothing but bytes before the reply. A read's echo is short enough to be
    // skipped as noise; a write's is not.
    {"echo off: a read's echo is skipped as noise", true, EchoMode::kOff, 3,
     [](bool, const Bytes& req, const Bytes& reply) { return Join({req, reply}); },
     Verdict::kReply, {Kind::kNoise}, true},
    {"echo off: a write's echo is too long to skip", true, EchoMode::kOff, 16,
     [](bool, const Bytes& req, const Bytes& reply) { return Join({req, reply}); },
     Verdict::kBadReply, {}, true},
    {"a stray 0x00 before the reply", true, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) { return Join({{0x00}, reply}); },
     Verdict::kReply, {Kind::kNoise}, true},
    {"echo and junk", true, EchoMode::kAuto, 16,
     [](bool, const Bytes& req, const Bytes& reply) { return Join({req, {0xFF, 0x00, 0xFF}, reply}); },
     Verdict::kReply, {Kind::kEcho, Kind::kNoise}, true},
    {"eight junk bytes are the most skipped", true, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) { return Join({Bytes(8, 0xFF), reply}); },
     Verdict::kReply, {Kind::kNoise}, true},
    {"nine junk bytes are too many", true, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) { return Join({Bytes(9, 0xFF), reply}); },
     Verdict::kBadReply, {}, true},
    {"another station's reply first", true, EchoMode::kAuto, 3,
     [](bool rtu, const Bytes&, const Bytes& reply) {
         // A well-formed reply from station 7 comes first; it must be passed over as foreign, not
         // taken as the reply.
         return Join({Frame(rtu, {7, 3, 4, 0, 1, 0, 2}), reply});
     },
     Verdict::kReply, {Kind::kForeign}, true},
    {"a late reply to another read of the station first", true, EchoMode::kAuto, 3,
     [](bool rtu, const Bytes&, const Bytes& reply) {
         // Same station and function, but a byte count of 2 instead of 4, so its length differs
         // from the expected reply and it is reported as foreign.
         return Join({Frame(rtu, {1, 3, 2, 0, 9}), reply});
     },
     Verdict::kReply, {Kind::kForeign}, true},
    {"echo, foreign reply, junk, reply", true, EchoMode::kAuto, 3,
     [](bool rtu, const Bytes& req, const Bytes& reply) {
         return Join({req, Frame(rtu, {9, 3, 4, 1, 2, 3, 4}), {0x00}, reply});
     },
     Verdict::kReply, {Kind::kEcho, Kind::kForeign, Kind::kNoise}, true},
    {"an exception reply after junk", true, EchoMode::kAuto, 3,
     [](bool rtu, const Bytes&, const Bytes&) { return Join({{0x00}, Frame(rtu, {1, 0x83, 2})}); },
     Verdict::kReply, {Kind::kNoise}, true},
    {"a damaged reply is judged when whole", true, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) { return Damaged(reply); }, Verdict::kBadReply,
     {}, true},
    {"a cut-off reply is none", true, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) { return Bytes(reply.begin(), reply.end() - 2); },
     Verdict::kNone, {}, false},
    {"ASCII: clean", false, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) { return reply; }, Verdict::kReply, {}, true},
    {"ASCII: echo, junk, reply", false, EchoMode::kAuto, 16,
     [](bool, const Bytes& req, const Bytes& reply) { return Join({req, {0x00, 0xFF}, reply}); },
     Verdict::kReply, {Kind::kEcho, Kind::kNoise}, true},
    {"ASCII: echo required, the reply without it", false, EchoMode::kOn, 16,
     [](bool, const Bytes&, const Bytes& reply) { return reply; }, Verdict::kNoEcho, {}, true},
    {"ASCII: echo required, one character changed", false, EchoMode::kOn, 3,
     [](bool, const Bytes& req, const Bytes& reply) {
         Bytes echo = req;
         // Toggles between '0' and '1', and any other character becomes '0', so the echo always
         // differs from the request.
         echo[3] = echo[3] == '0' ? '1' : '0';
         return Join({echo, reply});
     },
     Verdict::kEchoFault, {}, true},
    {"ASCII: a foreign frame, then the reply", false, EchoMode::kAuto, 3,
     [](bool rtu, const Bytes&, const Bytes& reply) {
         return Join({Frame(rtu, {4, 3, 4, 1, 2, 3, 4}), reply});
     },
     Verdict::kReply, {Kind::kForeign}, true},
    {"ASCII: a damaged reply", false, EchoMode::kAuto, 3,
     [](bool, const Bytes&, const Bytes& reply) {
         Bytes b = reply;
         // Same toggle inside the reply, leaving a whole frame whose check no longer matches.
         b[5] = b[5] == '0' ? '1' : '0';
         return b;
     },
     Verdict::kBadReply, {}, true},
};

// The fixture holds nothing but the Case parameter.
class ReplyScannerCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReplyScannerCases, FindsTheReplyFedByteByByteOrWhole) {
    const Case& c = GetParam();
    const Bytes request = Frame(c.rtu, RequestMessage(c.function));
    const Bytes reply = Frame(c.rtu, c.function == 3 ? kReadReply : kWriteReply);
    const Bytes stream = c.stream(c.rtu, request, reply);
    ReplyScanner::Expect expect;
    expect.rtu = c.rtu;
    expect.station = 1;
    expect.function = c.function;
    // The size of the correct reply frame; an exception reply is shorter, which is why the scanner
    // cannot bound a read by its start.
    expect.replyBytes = reply.size();
    expect.request = request.data();
    expect.requestBytes = request.size();
    expect.echo = c.echo;

    // Byte by byte, reading no more than the scanner asks for: a read never asks for bytes
    // beyond the end of the stream when the stream ends with the reply (an exception reply is
    // shorter than the reply asked for, and cannot be told from its start).
    const bool endsWithReply =
        stream.size() >= reply.size() && std::equal(reply.rbegin(), reply.rend(), stream.rbegin());
    ReplyScanner slow(expect);
    std::size_t fed = 0;
    // Hands the scanner one more byte per round for as long as it asks for more, querying Needed
    // each time, which must be at least 1.
    while (fed < stream.size() && slow.Scan(stream.data(), fed) == Verdict::kNeedMore) {
        const std::size_t needed = slow.Needed(stream.data(), fed);
        ASSERT_GE(needed, 1u) << c.name;
        // With the reply at the end, asking for bytes past the stream would make a real read wait
        // for bytes that never come.
        if (endsWithReply && stream.size() - fed < needed)
            ADD_FAILURE() << c.name << ": asks for " << needed << " bytes at " << fed << " of "
                          << stream.size();
        ++fed;
    }
    // Cases marked decidedEarly must be settled here; the rest, such as nothing at all or a
    // cut-off frame, stay kNeedMore until Finish, as at the end of the wait.
    Verdict verdict = slow.Scan(stream.data(), fed);
    EXPECT_EQ(verdict != Verdict::kNeedMore, c.decidedEarly) << c.name;
    if (verdict == Verdict::kNeedMore)
        verdict = slow.Finish(stream.data(), fed);
    EXPECT_EQ(verdict, c.verdict) << c.name;

    // The whole stream in one Scan, with the same Finish fallback; it must reach the same verdict
    // as the byte-by-byte run.
    ReplyScanner fast(expect);
    Verdict whole = fast.Scan(stream.data(), stream.size());
    if (whole == Verdict::kNeedMore)
        whole = fast.Finish(stream.data(), stream.size());
    EXPECT_EQ(whole, c.verdict) << c.name;

    // Both scanners must report the same pieces, so feeding byte by byte may neither split nor add
    // pieces.
    for (const ReplyScanner* s : {&slow, &fast}) {
        std::vector<Kind> kinds;
        for (const auto& p : s->Pieces())
            kinds.push_back(p.kind);
        EXPECT_EQ(kinds, c.pieces) << c.name;
        // The reply found is the last frame of the stream.
        if (c.verdict == Verdict::kReply) {
            // Offset plus length of the reply equals the stream size because every kReply case
            // puts the reply last.
            EXPECT_EQ(s->ReplyAt() + s->ReplyBytes(), stream.size()) << c.name;
        }
    }
    if (c.verdict == Verdict::kReply && c.pieces == std::vector<Kind>{Kind::kNoise}) {
        // With only noise before the reply, the noise count equals the reply's offset: 1 for the
        // stray 0x00, 8 for eight junk bytes.
        EXPECT_EQ(fast.NoiseBytes(), fast.ReplyAt()) << c.name;
    }
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so every other
// character becomes '_', e.g. "clean reply" gives "clean_reply".
INSTANTIATE_TEST_SUITE_P(Lines, ReplyScannerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n;
                             for (char ch : info.param.name)
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

} // namespace
} // namespace kel
