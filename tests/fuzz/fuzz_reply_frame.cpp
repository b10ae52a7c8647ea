// A received reply, taken both as an RTU frame and as an ASCII frame, through the link's framing
// functions (check the frame, give its message, unpack the data). The received bytes are judged
// by whether they are exactly the link's own frame of some message (FrameReference.h):
//   - a frame too short (RTU 5 bytes, ASCII 11 characters) gives 94;
//   - the frame of a message gives 0 and that message, or for an exception reply (function byte
//     above 0x80) its code, an exception code of 0 counting as a damaged frame (92 RTU, 93
//     ASCII): an exception reply never passes for success;
//   - any other frame gives a checksum or framing result (RTU 92, ASCII 92 or 93);
//   - the message is empty unless the result is 0, so nothing of an earlier reply survives;
//   - the data of an accepted reply unpacks into buffers of exactly the quantity it holds, each
//     bit and word as the message's bytes say.
// The same bytes are also taken as a Modbus TCP reply (CheckMbap).

#include "FrameReference.h"
#include "FuzzSupport.h"

#include "link/LinkResult.h"
#include "link/ModbusFrame.h"

using kel::Bytes;
using kel::fuzz::Require;

namespace {

// What a caller's message holds from an earlier reply.
const Bytes kStale = {0x01, 0x03, 0x02, 0x12, 0x34};

void CheckUnpack(const Bytes& message) {
    if (message.size() < 4)
        return;
    const int words = static_cast<int>(message.size() - 3) / 2;
    if (words > 0) {
        std::vector<std::uint16_t> out(
            static_cast<std::size_t>(words)); // exactly q: ASan sees more
        kel::UnpackWords(message, words, out.data());
        for (int i = 0; i < words; ++i)
            Require(out[i] == (message[3 + 2 * i] << 8 | message[4 + 2 * i]),
                    "unpacked word differs from the reply's bytes");
    }
    const int bits = static_cast<int>(message.size() - 3) * 8;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bits));
    kel::UnpackBits(message, bits, out.data());
    for (int i = 0; i < bits; ++i)
        Require(out[i] == ((message[3 + i / 8] >> (i % 8)) & 1),
                "unpacked bit differs from the reply's bytes");
}

void Check(bool rtu, const std::uint8_t* frame, std::size_t size) {
    Bytes message = kStale;
    const int result =
        rtu ? kel::UnframeRtu(frame, size, message) : kel::UnframeAscii(frame, size, message);
    Require(result == kel::MB_OK || message.empty(),
            "a refused reply left a message behind (an earlier reply's, or part of this one)");

    const std::size_t shortest = rtu ? 5 : 11;
    if (size < shortest) {
        Require(result == kel::MB_ERR_NO_REPLY, "a too short reply is not 94");
        return;
    }
    Bytes framed;
    if (!kel::fuzz::MessageOfFrame(rtu, frame, size, framed)) {
        Require(result == kel::MB_ERR_CHECKSUM || (!rtu && result == kel::MB_ERR_FRAME),
                rtu ? "RTU: a frame with a bad CRC is not 92"
                    : "ASCII: a damaged frame is neither 92 nor 93");
        return;
    }
    if (framed[1] > 0x80) {
        const int damaged = rtu ? kel::MB_ERR_CHECKSUM : kel::MB_ERR_FRAME;
        Require(result == (framed[2] != 0 ? framed[2] : damaged),
                framed[2] != 0 ? "an exception reply does not give its code"
                               : "an exception reply with code 0 is not a damaged frame");
        return;
    }
    Require(result == kel::MB_OK, "a well-framed reply is refused");
    Require(message == framed, "an accepted reply gives another message than its frame holds");
    CheckUnpack(message);
}

// The same bytes as a Modbus TCP reply whose transaction id the receiver has matched, judged by
// its header read here: transaction id, protocol 0, length 2..254 of what follows.
void CheckMbap(const std::uint8_t* frame, std::size_t size) {
    Bytes message = kStale;
    const int result = kel::UnframeMbap(frame, size, message);
    Require(result == kel::MB_OK || message.empty(), "MBAP: a refused reply left a message behind");
    if (size < 6) {
        Require(result == kel::MB_ERR_NO_REPLY, "MBAP: a reply shorter than its header is not 94");
        return;
    }
    const std::size_t length = std::size_t(frame[4]) << 8 | frame[5];
    if (frame[2] != 0 || frame[3] != 0 || length < 2 || length > 254) {
        Require(result == kel::MB_ERR_FRAME, "MBAP: a header that is not Modbus TCP is not 93");
        return;
    }
    if (size < 6 + length) {
        Require(result == kel::MB_ERR_NO_REPLY, "MBAP: a reply shorter than announced is not 94");
        return;
    }
    if (frame[7] > 0x80) {
        const bool coded = length >= 3 && frame[8] != 0;
        Require(result == (coded ? frame[8] : kel::MB_ERR_FRAME),
                coded ? "MBAP: an exception reply does not give its code"
                      : "MBAP: an exception reply without a code is not a damaged frame");
        return;
    }
    Require(result == kel::MB_OK, "MBAP: a well-framed reply is refused");
    const std::uint16_t id = static_cast<std::uint16_t>(frame[0] << 8 | frame[1]);
    Require(kel::FrameMbap(id, message) == Bytes(frame, frame + 6 + length),
            "MBAP: an accepted reply does not frame back to its bytes");
    CheckUnpack(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(true, data, size);
    Check(false, data, size);
    CheckMbap(data, size);
    return 0;
}
