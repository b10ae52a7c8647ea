#pragma once
// Whether received bytes are exactly the frame of some message, judged by building that message's
// frame with the link's own framing and comparing: RTU all but the last two bytes, with their
// CRC; ASCII ':' and hex pairs (either case) with their LRC, then CR LF.

#include "link/ModbusFrame.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace kel::fuzz {

inline int HexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// True, with the message, when frame is exactly the frame of a message of at least 2 bytes.
inline bool MessageOfFrame(bool rtu, const std::uint8_t* frame, std::size_t size,
                           kel::Bytes& message) {
    message.clear();
    if (rtu) {
        if (size < 4)
            return false;
        message.assign(frame, frame + size - 2);
        return kel::FrameRtu(message) == kel::Bytes(frame, frame + size);
    }
    if (size < 9 || (size - 3) % 2 != 0)
        return false;
    for (std::size_t i = 1; i + 4 < size; i += 2) {
        const int h = HexDigit(frame[i]), l = HexDigit(frame[i + 1]);
        if (h < 0 || l < 0)
            return false;
        message.push_back(static_cast<std::uint8_t>(h << 4 | l));
    }
    const kel::Bytes again = kel::FrameAscii(message);
    for (std::size_t i = 0; i < size; ++i)
        if (again[i] != std::toupper(frame[i]))
            return false;
    return true;
}

} // namespace kel::fuzz
