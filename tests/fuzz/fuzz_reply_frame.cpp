// A received reply, taken both as an RTU frame and as an ASCII frame, through the link's framing
// functions (check the frame, give its message, unpack the data).
//   - a frame accepted as a reply is exactly the frame the link builds of the message it gave
//     (ASCII: hex digits in either case), so nothing is dropped, invented or left over from an
//     earlier reply; and it is no exception reply;
//   - a refused frame gives one of the framing results, or the exception code of a well-framed
//     exception reply, never 0;
//   - the data of an accepted reply unpacks into buffers of exactly the quantity it holds, each
//     bit and word as the message's bytes say.

#include "FuzzSupport.h"

#include "link/LinkResult.h"
#include "link/ModbusFrame.h"

#include <cctype>

using kel::Bytes;
using kel::fuzz::Require;

namespace {

// What a caller's message holds from an earlier reply; an accepted frame must replace it.
const Bytes kStale = {0xEE, 0xEE, 0xEE, 0xEE};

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

void CheckRtu(const std::uint8_t* frame, std::size_t size) {
    Bytes message = kStale;
    const int result = kel::UnframeRtu(frame, size, message);
    if (result == kel::MB_OK) {
        Require(kel::FrameRtu(message) == Bytes(frame, frame + size),
                "RTU: an accepted reply does not re-frame to the received bytes");
        Require(message[1] <= 0x80, "RTU: an exception reply was accepted as a reply");
        CheckUnpack(message);
        return;
    }
    if (result == kel::MB_ERR_NO_REPLY) {
        Require(size < 5, "RTU: a frame of 5 bytes or more counted as too short");
        return;
    }
    if (result == kel::MB_ERR_CHECKSUM) {
        Require(size >= 5, "RTU: a too short frame counted as a checksum error");
        const Bytes good = kel::FrameRtu(Bytes(frame, frame + size - 2));
        Require(good[size - 2] != frame[size - 2] || good[size - 1] != frame[size - 1],
                "RTU: a frame with a good CRC counted as a checksum error");
        return;
    }
    Require(result != kel::MB_ERR_FRAME, "RTU: a framing error, which only ASCII has");
    Require(size >= 5 && frame[1] > 0x80 && result == frame[2],
            "RTU: a result that is neither a framing result nor the exception code");
}

int Hex(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void CheckAscii(const std::uint8_t* frame, std::size_t size) {
    Bytes message = kStale;
    const int result = kel::UnframeAscii(frame, size, message);
    if (result == kel::MB_OK) {
        const Bytes again = kel::FrameAscii(message);
        bool same = again.size() == size;
        for (std::size_t i = 0; same && i < size; ++i)
            same = again[i] == std::toupper(frame[i]);
        Require(same, "ASCII: an accepted reply does not re-frame to the received characters");
        Require(message[1] <= 0x80, "ASCII: an exception reply was accepted as a reply");
        CheckUnpack(message);
        return;
    }
    if (result == kel::MB_ERR_NO_REPLY) {
        Require(size < 11, "ASCII: a frame of 11 characters or more counted as too short");
        return;
    }
    if (result == kel::MB_ERR_FRAME || result == kel::MB_ERR_CHECKSUM) {
        Require(size >= 11, "ASCII: a too short frame counted as a framing or checksum error");
        return;
    }
    // An exception reply: well framed, function byte above 0x80, the code is the next byte.
    const bool framed =
        size >= 11 && frame[0] == ':' && frame[size - 2] == '\r' && frame[size - 1] == '\n';
    const auto byteAt = [&](std::size_t i) { return Hex(frame[i]) << 4 | Hex(frame[i + 1]); };
    Require(framed && Hex(frame[3]) >= 0 && Hex(frame[4]) >= 0 && byteAt(3) > 0x80 &&
                Hex(frame[5]) >= 0 && Hex(frame[6]) >= 0 && result == byteAt(5),
            "ASCII: a result that is neither a framing result nor the exception code");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRtu(data, size);
    CheckAscii(data, size);
    return 0;
}
