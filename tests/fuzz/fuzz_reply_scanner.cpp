// Finding the reply in what a line delivers (ReplyScanner), on any bytes: the stream the input
// gives is shown to the scanner byte by byte, reading no more than it asks for, and whole.
//
// Input: byte 0 bit 0 the framing (1 RTU, 0 ASCII), bits 1-2 the echo mode (auto, on, off),
// bits 3-4 the function (1, 3, 15, 16); byte 1 the station (0..31) and byte 2 the quantity
// (1 + byte % 64); the rest is the stream.
//   - fed byte by byte or whole, the verdict, the reply's place and the pieces are the same;
//   - the scanner always asks for at least one byte while undecided, none once decided;
//   - the pieces and the reply lie inside the stream, in order, without overlap; an echo is the
//     request at the start; no more than 8 noise bytes stand between two frames;
//   - a reply passes its check and has the station, and the function or its exception.

#include "FuzzSupport.h"

#include "link/ModbusFrame.h"
#include "link/ReplyScanner.h"

#include <algorithm>

using kel::Bytes;
using kel::ReplyScanner;
using kel::fuzz::Require;

namespace {

using Verdict = ReplyScanner::Verdict;

struct Outcome {
    Verdict verdict;
    std::size_t at;
    std::size_t bytes;
    std::vector<ReplyScanner::Piece> pieces;
};

bool SamePieces(const std::vector<ReplyScanner::Piece>& a,
                const std::vector<ReplyScanner::Piece>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.kind == y.kind && x.at == y.at && x.bytes == y.bytes;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 4096)
        return 0;
    const bool rtu = (data[0] & 1) != 0;
    const int echoBits = (data[0] >> 1) & 3;
    const kel::EchoMode echo = echoBits == 1   ? kel::EchoMode::kOn
                               : echoBits == 2 ? kel::EchoMode::kOff
                                               : kel::EchoMode::kAuto;
    static const std::uint8_t kFunctions[4] = {1, 3, 15, 16};
    const std::uint8_t function = kFunctions[(data[0] >> 3) & 3];
    const auto station = static_cast<std::uint8_t>(data[1] % 32);
    const int q = 1 + data[2] % 64;
    const std::uint8_t* stream = data + 3;
    const std::size_t length = size - 3;

    Bytes message;
    if (function == 1 || function == 3) {
        message = kel::BuildReadRequest(station, function, 100, q);
    } else if (function == 15) {
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(q), 1);
        message = kel::BuildWriteBitsRequest(station, 100, q, bits.data());
    } else {
        std::vector<std::uint16_t> words(static_cast<std::size_t>(q), 0x1234);
        message = kel::BuildWriteWordsRequest(station, 100, q, words.data());
    }
    const Bytes request = rtu ? kel::FrameRtu(message) : kel::FrameAscii(message);
    const int expected = kel::ExpectedReplyLength(function, q);
    ReplyScanner::Expect expect;
    expect.rtu = rtu;
    expect.station = station;
    expect.function = function;
    expect.replyBytes = rtu ? kel::RtuFrameLength(expected) : kel::AsciiFrameLength(expected);
    expect.request = request.data();
    expect.requestBytes = request.size();
    expect.echo = echo;
    const std::size_t capacity = ReplyScanner::Capacity(expect);

    // Byte by byte, as far as the scanner asks and the stream (and the capacity) goes.
    ReplyScanner slow(expect);
    std::size_t fed = 0;
    for (;;) {
        const Verdict v = slow.Scan(stream, fed);
        const std::size_t needed = slow.Needed(stream, fed);
        Require((v == Verdict::kNeedMore) == (needed > 0 || fed >= capacity),
                "the scanner asks for nothing while undecided, or for more once decided");
        if (v != Verdict::kNeedMore || fed >= length || fed >= capacity)
            break;
        ++fed;
    }
    Verdict slowVerdict = slow.Decided();
    if (slowVerdict == Verdict::kNeedMore)
        slowVerdict = slow.Finish(stream, fed);

    // Whole: the bytes the byte-by-byte run saw.
    ReplyScanner fast(expect);
    Verdict fastVerdict = fast.Scan(stream, fed);
    if (fastVerdict == Verdict::kNeedMore)
        fastVerdict = fast.Finish(stream, fed);
    Require(slowVerdict == fastVerdict, "byte by byte and whole differ in the verdict");
    Require(slow.ReplyAt() == fast.ReplyAt() && slow.ReplyBytes() == fast.ReplyBytes(),
            "byte by byte and whole find the reply in different places");
    Require(SamePieces(slow.Pieces(), fast.Pieces()),
            "byte by byte and whole differ in what came before the reply");

    std::size_t next = 0;
    for (const ReplyScanner::Piece& p : fast.Pieces()) {
        Require(p.at >= next && p.bytes > 0 && p.at + p.bytes <= fed,
                "a piece outside the stream or overlapping another");
        if (p.kind == ReplyScanner::Piece::kEcho)
            Require(p.at == 0 && p.bytes == request.size() &&
                        std::equal(request.begin(), request.end(), stream),
                    "an echo that is not the request at the start");
        if (p.kind == ReplyScanner::Piece::kNoise)
            Require(p.bytes <= ReplyScanner::kMaxNoiseBytes, "more noise skipped than allowed");
        next = p.at + p.bytes;
    }
    if (fastVerdict == Verdict::kReply || fastVerdict == Verdict::kBadReply)
        Require(fast.ReplyAt() >= next && fast.ReplyAt() + fast.ReplyBytes() <= fed,
                "the reply lies outside the stream or before what came first");
    if (fastVerdict == Verdict::kReply) {
        const std::uint8_t* reply = stream + fast.ReplyAt();
        Bytes unframed;
        const int check = rtu ? kel::UnframeRtu(reply, fast.ReplyBytes(), unframed)
                              : kel::UnframeAscii(reply, fast.ReplyBytes(), unframed);
        Require(check != 92 && check != 93 && check != 94, "a reply that fails its check");
        Bytes head;
        if (rtu) {
            head.assign(reply, reply + 2);
        } else {
            auto hex = [](std::uint8_t c) {
                return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            };
            head = {static_cast<std::uint8_t>(hex(reply[1]) << 4 | hex(reply[2])),
                    static_cast<std::uint8_t>(hex(reply[3]) << 4 | hex(reply[4]))};
        }
        Require(head[0] == station &&
                    (head[1] == function || head[1] == (function | 0x80) || head[1] == 0x80),
                "a reply of another station or function");
    }
    return 0;
}
