#pragma once
// Base64 decoding written out bit by bit, the plain way, to judge the coder's answers against:
// white space (bytes 7-13 and 32) is left out, a character with its top bit set counts as the
// same character without it, every alphabet character adds 6 bits, "=" adds none, and the bytes
// are the whole bytes of that bit string. Only for text the coder accepted.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kel::fuzz {

inline int Base64Value(std::uint8_t c) {
    c &= 0x7F;
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

inline bool IsBase64WhiteSpace(std::uint8_t c) {
    return (c >= 7 && c <= 13) || c == 32;
}

inline std::vector<std::uint8_t> ReferenceBase64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    unsigned bits = 0;
    int pending = 0;
    for (char ch : text) {
        const int v = Base64Value(static_cast<std::uint8_t>(ch));
        if (v < 0)
            continue; // white space and padding carry no bits
        bits = (bits << 6) | static_cast<unsigned>(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> pending));
            bits &= (1u << pending) - 1;
        }
    }
    return out;
}

} // namespace kel::fuzz
