#pragma once
// Modbus messages and their RTU and ASCII frames, as small pure functions: build a request,
// know the reply's length, check a received frame, unpack the data. No port, no clock.
//
// A message is station, function code and data, multi-byte fields high byte first, without a
// checksum. RTU frames append the CRC-16/MODBUS low byte first; ASCII frames are ':', every byte
// as two uppercase hex digits, the LRC as two hex digits, CR LF. Modbus TCP frames (to a gateway)
// put the MBAP header before the message: transaction id, protocol id 0, the length of what
// follows (2 bytes each), so the message's station byte is the header's unit id; no checksum,
// since TCP has its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

using Bytes = std::vector<std::uint8_t>;

enum ModbusFunction : std::uint8_t {
    kFnReadBits = 1,   // read coils
    kFnReadWords = 3,  // read holding registers
    kFnWriteBits = 15, // write multiple coils
    kFnWriteWords = 16 // write multiple registers
};

// CRC-16/MODBUS (initial 0xFFFF, reflected polynomial 0xA001), computed with the usual pair of
// 256-entry tables; the result's low byte goes first on the line.
std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t count);
// Two's complement of the 8-bit sum.
std::uint8_t Lrc8(const std::uint8_t* data, std::size_t count);

// Requests. q is the quantity after element resolution, addr the Modbus address.
Bytes BuildReadRequest(std::uint8_t station, std::uint8_t function, int addr, int q);
// Element i goes to data byte i / 8, bit i % 8; any non-zero buffer byte is a 1.
Bytes BuildWriteBitsRequest(std::uint8_t station, int addr, int q, const std::uint8_t* bits);
Bytes BuildWriteWordsRequest(std::uint8_t station, int addr, int q, const std::uint16_t* words);

// Length E of the reply message the request asks for (without checksum).
int ExpectedReplyLength(std::uint8_t function, int q);
inline std::size_t RtuFrameLength(int messageLength) {
    return std::size_t(messageLength) + 2;
}
inline std::size_t AsciiFrameLength(int messageLength) {
    return 2 * std::size_t(messageLength) + 5;
}

Bytes FrameRtu(const Bytes& message);
Bytes FrameAscii(const Bytes& message);

// The MBAP bytes before the unit id: transaction id, protocol id, length. The length counts what
// follows them, the whole message; at most 254 (the unit id and the longest PDU).
constexpr std::size_t kMbapPrefixBytes = 6;
constexpr std::size_t kMbapMaxLength = 254;
inline std::size_t MbapFrameLength(int messageLength) {
    return kMbapPrefixBytes + std::size_t(messageLength);
}
Bytes FrameMbap(std::uint16_t transactionId, const Bytes& message);
// From the first kMbapPrefixBytes of a frame: its transaction id, and the length of the whole
// frame its header announces, 0 when the header cannot be Modbus TCP (a protocol id other than
// 0, a length outside 2..254).
std::uint16_t MbapTransactionId(const std::uint8_t* frame);
std::size_t MbapAnnouncedLength(const std::uint8_t* frame);

// True when a reply being received is whole before the wanted length: an exception reply,
// 5 bytes in RTU (function byte > 0x80), 11 characters in ASCII (first hex digit of the
// function code '8' or above).
bool ReplyEndsEarly(bool rtu, const std::uint8_t* frame, std::size_t received);

// The value of one hex digit of an ASCII frame (either case), -1 for any other character.
int HexDigitValue(std::uint8_t c);

// Checks a received frame and gives its message without the checksum. Returns 0, or
// 94 (too short), 93 (ASCII framing: also an odd number of hex digits), 92 (checksum), or the
// exception code of an exception reply (an exception code of 0 counts as a damaged frame: 92 in
// RTU, 93 in ASCII). The message is empty unless the result is 0.
int UnframeRtu(const std::uint8_t* frame, std::size_t received, Bytes& message);
int UnframeAscii(const std::uint8_t* frame, std::size_t received, Bytes& message);
// The same for a Modbus TCP frame, whose transaction id the receiver has matched: 94 (shorter
// than its header announces), 93 (a header that is not Modbus TCP, or an exception reply
// without its code), or the exception code. The message is the unit id and the PDU.
int UnframeMbap(const std::uint8_t* frame, std::size_t received, Bytes& message);

// Copy the data of a read reply into the caller's buffer: exactly q elements, bits as 0 or 1.
// The message must hold at least ExpectedReplyLength bytes.
void UnpackBits(const Bytes& reply, int q, std::uint8_t* bits);
void UnpackWords(const Bytes& reply, int q, std::uint16_t* words);

} // namespace kel
