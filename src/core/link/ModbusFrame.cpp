/*
 * Builds Modbus requests, frames them for RTU, ASCII or Modbus TCP, and checks and unpacks
 * received frames, as stateless functions over byte vectors. A request starts with PutHeader's six
 * bytes and goes to the line through one of the Frame functions. Its reply is sized by
 * ExpectedReplyLength, can end early by ReplyEndsEarly, is checked by the matching Unframe
 * function and, for reads, is copied out by UnpackBits or UnpackWords. The only shared state is
 * the CRC table pair, built once at compile time.
 */
#include "link/ModbusFrame.h"

#include <array>

namespace kel {

namespace {

// The table pair of the classic byte-wise CRC: the CRC register is kept as two bytes, and one
// table gives each byte's contribution to the high and one to the low half.
struct CrcTables {
    std::array<std::uint8_t, 256> hi{};
    std::array<std::uint8_t, 256> lo{};
    // Each index runs the eight right shifts of the reflected polynomial 0xA001 on its own. The
    // 16-bit result is split into two tables so that Crc16Modbus handles a whole byte per lookup.
    constexpr CrcTables() {
        for (int i = 0; i < 256; ++i) {
            unsigned crc = static_cast<unsigned>(i);
            for (int b = 0; b < 8; ++b)
                crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
            lo[i] = static_cast<std::uint8_t>(crc & 0xFF);
            hi[i] = static_cast<std::uint8_t>(crc >> 8);
        }
    }
};
constexpr CrcTables kCrc;

constexpr char kHex[] = "0123456789ABCDEF";

// Writes station and function, then address and quantity high byte first, each cut to 16 bits:
// addr 0x1234 and q 10 give 12 34 00 0A after the station and function.
void PutHeader(Bytes& m, std::uint8_t station, std::uint8_t function, int addr, int q) {
    m.push_back(station);
    m.push_back(function);
    m.push_back(static_cast<std::uint8_t>(addr >> 8));
    m.push_back(static_cast<std::uint8_t>(addr));
    m.push_back(static_cast<std::uint8_t>(q >> 8));
    m.push_back(static_cast<std::uint8_t>(q));
}

} // namespace

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t count) {
    std::uint8_t hi = 0xFF;
    std::uint8_t lo = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        // Indexes by the low byte xor the data byte; the old high byte moves into the low half,
        // which is a right shift of the register by eight.
        const std::uint8_t index = lo ^ data[i];
        lo = hi ^ kCrc.lo[index];
        hi = kCrc.hi[index];
    }
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

std::uint8_t Lrc8(const std::uint8_t* data, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    // Negating the sum makes message plus LRC add to 0 modulo 256: bytes 01 03 sum to 4, so the
    // LRC is 0xFC.
    return static_cast<std::uint8_t>(-sum);
}

Bytes BuildReadRequest(std::uint8_t station, std::uint8_t function, int addr, int q) {
    Bytes m;
    m.reserve(6);
    PutHeader(m, station, function, addr, q);
    return m;
}

Bytes BuildWriteBitsRequest(std::uint8_t station, int addr, int q, const std::uint8_t* bits) {
    const int n = (q + 7) / 8;
    Bytes m;
    m.reserve(7 + static_cast<std::size_t>(n));
    PutHeader(m, station, kFnWriteBits, addr, q);
    m.push_back(static_cast<std::uint8_t>(n));
    // resize zero-fills the data bytes, so only the 1 bits need OR-ing in. q 10 gives n 2, and
    // element 9 sets bit 1 of the second byte.
    m.resize(7 + static_cast<std::size_t>(n), 0);
    for (int i = 0; i < q; ++i)
        if (bits[i] != 0)
            m[7 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return m;
}

Bytes BuildWriteWordsRequest(std::uint8_t station, int addr, int q, const std::uint16_t* words) {
    Bytes m;
    m.reserve(7 + 2 * static_cast<std::size_t>(q));
    PutHeader(m, station, kFnWriteWords, addr, q);
    m.push_back(static_cast<std::uint8_t>(2 * q)); // low 8 bits, as the byte count field holds
    for (int i = 0; i < q; ++i) {
        m.push_back(static_cast<std::uint8_t>(words[i] >> 8));
        m.push_back(static_cast<std::uint8_t>(words[i]));
    }
    return m;
}

// Counts station, function and byte count, then the data: 10 bits give 3 + 2 = 5, and four words
// give 3 + 8 = 11.
int ExpectedReplyLength(std::uint8_t function, int q) {
    switch (function) {
    case kFnReadBits:
        return 3 + (q + 7) / 8;
    case kFnReadWords:
        return 3 + 2 * q;
    default:
        return 6; // write replies echo address and quantity
    }
}

Bytes FrameRtu(const Bytes& message) {
    Bytes f(message);
    const std::uint16_t crc = Crc16Modbus(message.data(), message.size());
    f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    return f;
}

Bytes FrameAscii(const Bytes& message) {
    Bytes f;
    f.reserve(AsciiFrameLength(static_cast<int>(message.size())));
    auto put = [&f](std::uint8_t b) {
        f.push_back(static_cast<std::uint8_t>(kHex[b >> 4]));
        f.push_back(static_cast<std::uint8_t>(kHex[b & 15]));
    };
    f.push_back(':');
    for (std::uint8_t b : message)
        put(b);
    // The LRC covers the binary message, not its hex characters.
    put(Lrc8(message.data(), message.size()));
    f.push_back('\r');
    f.push_back('\n');
    return f;
}

Bytes FrameMbap(std::uint16_t transactionId, const Bytes& message) {
    Bytes f;
    f.reserve(MbapFrameLength(static_cast<int>(message.size())));
    const auto length = static_cast<std::uint16_t>(message.size());
    f.push_back(static_cast<std::uint8_t>(transactionId >> 8));
    f.push_back(static_cast<std::uint8_t>(transactionId));
    f.push_back(0); // protocol id: Modbus
    f.push_back(0);
    f.push_back(static_cast<std::uint8_t>(length >> 8));
    f.push_back(static_cast<std::uint8_t>(length));
    f.insert(f.end(), message.begin(), message.end());
    return f;
}

std::uint16_t MbapTransactionId(const std::uint8_t* frame) {
    return static_cast<std::uint16_t>(frame[0] << 8 | frame[1]);
}

std::size_t MbapAnnouncedLength(const std::uint8_t* frame) {
    const std::size_t length = std::size_t(frame[4]) << 8 | frame[5];
    // A header that is not Modbus TCP gives 0. Otherwise the result is the whole frame, so a
    // length of 5 gives 6 + 5 = 11 bytes.
    if (frame[2] != 0 || frame[3] != 0 || length < 2 || length > kMbapMaxLength)
        return 0;
    return kMbapPrefixBytes + length;
}

bool ReplyEndsEarly(bool rtu, const std::uint8_t* frame, std::size_t received) {
    // An RTU exception reply is station, function, code and two CRC bytes. In ASCII it is ':',
    // eight hex digits and CR LF, and frame[3] is the function code's first hex digit.
    if (rtu)
        return received >= 5 && frame[1] > 0x80;
    return received >= 11 && frame[3] >= '8';
}

int HexDigitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int UnframeRtu(const std::uint8_t* frame, std::size_t received, Bytes& message) {
    // Whatever the outcome, no earlier reply's message may pass for this one's.
    message.clear();
    if (received < 5)
        return 94;
    const std::size_t n = received - 2;
    const std::uint16_t crc = Crc16Modbus(frame, n);
    if (frame[n] != (crc & 0xFF) || frame[n + 1] != (crc >> 8))
        return 92;
    // An exception reply never means success: one whose code is 0 is a damaged frame.
    if (frame[1] > 0x80)
        return frame[2] != 0 ? frame[2] : 92;
    message.assign(frame, frame + n);
    return 0;
}

int UnframeAscii(const std::uint8_t* frame, std::size_t received, Bytes& message) {
    message.clear();
    if (received < 11)
        return 94;
    if (frame[0] != ':' || frame[received - 2] != '\r' || frame[received - 1] != '\n')
        return 93;
    // Two hex digits a byte: a character left over belongs to no byte.
    if ((received - 3) % 2 != 0)
        return 93;
    // Three characters are the ':' and CR LF; the rest are pairs of hex digits.
    const std::size_t n = (received - 3) / 2;
    Bytes decoded(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int h = HexDigitValue(frame[1 + 2 * i]);
        const int l = HexDigitValue(frame[2 + 2 * i]);
        if (h < 0 || l < 0)
            return 93;
        decoded[i] = static_cast<std::uint8_t>(h << 4 | l);
    }
    // The last decoded byte is the LRC of all the bytes before it, and it is dropped from the
    // message below.
    if (decoded[n - 1] != Lrc8(decoded.data(), n - 1))
        return 92;
    if (decoded[1] > 0x80)
        return decoded[2] != 0 ? decoded[2] : 93;
    decoded.pop_back();
    message = std::move(decoded);
    return 0;
}

int UnframeMbap(const std::uint8_t* frame, std::size_t received, Bytes& message) {
    message.clear();
    if (received < kMbapPrefixBytes)
        return 94;
    const std::size_t whole = MbapAnnouncedLength(frame);
    if (whole == 0)
        return 93;
    if (received < whole)
        return 94;
    // The function code follows the six-byte prefix and the unit id.
    if (frame[kMbapPrefixBytes + 1] > 0x80) {
        // An exception reply never means success: one without its code, or with code 0, is a
        // damaged frame.
        if (whole < kMbapPrefixBytes + 3 || frame[kMbapPrefixBytes + 2] == 0)
            return 93;
        return frame[kMbapPrefixBytes + 2];
    }
    message.assign(frame + kMbapPrefixBytes, frame + whole);
    return 0;
}

void UnpackBits(const Bytes& reply, int q, std::uint8_t* bits) {
    for (int i = 0; i < q; ++i)
        bits[i] = (reply[3 + i / 8] >> (i % 8)) & 1;
}

void UnpackWords(const Bytes& reply, int q, std::uint16_t* words) {
    for (int i = 0; i < q; ++i)
        words[i] = static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]);
}

} // namespace kel
