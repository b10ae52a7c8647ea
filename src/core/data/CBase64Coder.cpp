#include "data/CBase64Coder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 254;
constexpr std::uint8_t kPadding = 255;
constexpr unsigned kBlock = 4096;

// 254 for bytes outside the alphabet, 255 for "=", else the 6-bit value. A byte with its top bit
// set maps like the same byte without it.
const std::array<std::uint8_t, 256>& DecodeTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        t.fill(kNotBase64);
        for (int i = 0; i < 64; ++i) {
            const auto c = static_cast<std::uint8_t>(kAlphabet[i]);
            t[c] = static_cast<std::uint8_t>(i);
            t[c + 128] = static_cast<std::uint8_t>(i);
        }
        t['='] = kPadding;
        t['=' + 128] = kPadding;
        return t;
    }();
    return table;
}

} // namespace

void CBase64Coder::Prepare(std::vector<std::uint8_t>& side, unsigned needed) {
    if (side.size() < needed)
        side.assign((needed / kBlock + 1) * kBlock, 0);
    // The capacity always exceeds what is written, so the side stays NUL-terminated.
    if (side.size() == needed)
        side.resize(side.size() + kBlock, 0);
    std::fill(side.begin(), side.end(), std::uint8_t{0});
}

void CBase64Coder::EncodeString(const char* text) {
    if (text)
        Encode(reinterpret_cast<const std::uint8_t*>(text),
               static_cast<unsigned>(std::strlen(text)));
}

void CBase64Coder::Encode(const std::uint8_t* data, unsigned count) {
    if (!data)
        count = 0;
    Prepare(m_data, count);
    if (count)
        std::memcpy(m_data.data(), data, count);
    m_dataLength = count;

    // 4 * ceil(n / 3) characters; 2 * n (at least one block) is always enough room.
    Prepare(m_text, std::max(2 * count, 1u));
    m_textLength = 0;
    auto put = [this](std::uint8_t p, std::uint8_t q, std::uint8_t r) {
        char* out = reinterpret_cast<char*>(m_text.data()) + m_textLength;
        out[0] = kAlphabet[p >> 2];
        out[1] = kAlphabet[((p & 3) << 4) | (q >> 4)];
        out[2] = kAlphabet[((q & 15) << 2) | (r >> 6)];
        out[3] = kAlphabet[r & 63];
        m_textLength += 4;
    };
    unsigned i = 0;
    for (; i + 3 <= count; i += 3)
        put(data[i], data[i + 1], data[i + 2]);
    const unsigned rest = count - i;
    if (rest > 0) {
        put(data[i], rest == 2 ? data[i + 1] : 0, 0);
        m_text[m_textLength - 1] = '=';
        if (rest == 1)
            m_text[m_textLength - 2] = '=';
    }
}

bool CBase64Coder::DecodeString(const char* text) {
    if (!text)
        return false;
    return Decode(text, static_cast<unsigned>(std::strlen(text)));
}

bool CBase64Coder::Decode(const char* text, unsigned count) {
    const auto& table = DecodeTable();
    if (!text)
        count = 0;

    Prepare(m_text, count);
    m_textLength = 0;
    for (unsigned i = 0; i < count; ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (!IsWhiteSpace(c))
            m_text[m_textLength++] = c;
    }

    Prepare(m_data, count);
    m_dataLength = 0;

    // Validate first: only alphabet characters, and "=" only as the trailing one or two
    // characters in places 3 and 4 of the last group. Anything else would decode to meaningless
    // bytes, so it is refused.
    unsigned padding = 0;
    for (unsigned i = 0; i < m_textLength; ++i) {
        const std::uint8_t v = table[m_text[i]];
        if (v == kNotBase64)
            return false;
        if (v == kPadding) {
            ++padding;
            if (i % 4 < 2)
                return false;
        } else if (padding > 0) {
            return false;
        }
    }
    if (padding > 2)
        return false;

    unsigned out = 0;
    for (unsigned i = 0; i < m_textLength; i += 4) {
        const unsigned n = std::min(4u, m_textLength - i);
        std::uint8_t v[4] = {0, 0, 0, 0};
        unsigned pads = 0;
        for (unsigned k = 0; k < n; ++k) {
            v[k] = table[m_text[i + k]];
            if (v[k] == kPadding) {
                v[k] = 0;
                ++pads;
            }
        }
        m_data[out] = static_cast<std::uint8_t>((v[0] << 2) | ((v[1] >> 4) & 3));
        m_data[out + 1] = static_cast<std::uint8_t>((v[1] << 4) | ((v[2] >> 2) & 15));
        m_data[out + 2] = static_cast<std::uint8_t>((v[2] << 6) | (v[3] & 63));
        // Every byte takes 8 of the 6-bit values' bits: a full group gives 3 bytes less its
        // padding, a trailing group of 3, 2 or 1 characters 2, 1 or 0 — and one of 3 characters
        // whose last is "=" ("TR=") only the one byte its two data characters hold.
        const unsigned produced = (n - pads) * 6 / 8;
        out += produced;
    }
    // Bytes past the produced length may hold bits of a partial group; clear them so the byte
    // side stays NUL-terminated at its length.
    std::fill(m_data.begin() + out, m_data.end(), std::uint8_t{0});
    m_dataLength = out;
    return true;
}

const std::uint8_t* CBase64Coder::GetData() const {
    static const std::uint8_t empty = 0;
    return m_data.empty() ? &empty : m_data.data();
}

const char* CBase64Coder::GetText() const {
    return m_text.empty() ? "" : reinterpret_cast<const char*>(m_text.data());
}

} // namespace kel
