/*
 * Checks the Modbus framing helpers against hand-worked bytes: request builders, CRC-16 and LRC,
 * RTU, ASCII and MBAP framing and unframing, reply lengths, bit and word unpacking, and the
 * result-code table. Each test builds or frames a message and compares it byte for byte, so a
 * change to any helper shows up as a mismatch. The unframe tests start with a stale 0xEE byte in
 * the output, so they also prove that a refused frame empties it.
 */
#include "link/LinkResult.h"
#include "link/ModbusFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kel;

namespace {

// The cast keeps only the low 8 bits of each int, so literals must stay within 0..255 to mean what
// they show.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Gives the string's characters as bytes, with no terminating zero, as an ASCII frame carries
// them.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(ModbusFrame, RtuRequestOfTheWorkedExample) {
    const Bytes msg = BuildReadRequest(1, kFnReadWords, 0, 1);
    EXPECT_EQ(msg, B({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    // The CRC of these six bytes is 0x0A84, appended low byte first as 0x84 0x0A.
    EXPECT_EQ(FrameRtu(msg), B({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

TEST(ModbusFrame, ChecksumsAgainstKnownVectors) {
    // CRC-16/MODBUS check value of "123456789".
    const std::string check = "123456789";
    EXPECT_EQ(Crc16Modbus(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
              0x4B37);
    // An empty input returns the initial register 0xFFFF unchanged, and a null pointer with length
    // 0 is accepted.
    EXPECT_EQ(Crc16Modbus(nullptr, 0), 0xFFFF);
    // The usual example of a read of three registers from station 17.
    const Bytes f = FrameRtu(B({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}));
    EXPECT_EQ(f[6], 0x76);
    EXPECT_EQ(f[7], 0x87);
    // 01+03+00+00+00+01 = 0x05, and its 8-bit two's complement is 0xFB.
    EXPECT_EQ(Lrc8(B({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}).data(), 6), 0xFB);
    EXPECT_EQ(Lrc8(nullptr, 0), 0x00);
}

TEST(ModbusFrame, AsciiFrameIsColonHexLrcCrLf) {
    const Bytes f = FrameAscii(BuildReadRequest(1, kFnReadWords, 0, 1));
    // A colon, two hex digits per byte including the LRC, then CR LF: 1 + 2 × 7 + 2 = 17
    // characters.
    EXPECT_EQ(std::string(f.begin(), f.end()), ":010300000001FB\r\n");
    EXPECT_EQ(f.size(), AsciiFrameLength(6));
    const Bytes g = FrameAscii(B({0xAB, 0x0F}));
    // 0xAB + 0x0F = 0xBA, whose two's complement is 0x46.
    EXPECT_EQ(std::string(g.begin(), g.end()), ":AB0F46\r\n");
}

TEST(ModbusFrame, WriteBitsPacksLeastSignificantFirst) {
    std::uint8_t bits[10] = {1, 0, 0, 0, 0, 0, 0, 0, 7, 1};
    const Bytes m = BuildWriteBitsRequest(2, 0, 10, bits);
    // Element 0 sets bit 0 of the first data byte (0x01). Elements 8 and 9 set bits 0 and 1 of the
    // second (0x03), and the 7 counts as set. Ten bits take 2 bytes.
    EXPECT_EQ(m, B({0x02, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x01, 0x03}));

    std::uint8_t all[16];
    std::memset(all, 0xFF, sizeof(all));
    EXPECT_EQ(BuildWriteBitsRequest(1, 0x1234, 16, all),
              B({0x01, 0x0F, 0x12, 0x34, 0x00, 0x10, 0x02, 0xFF, 0xFF}));
}

TEST(ModbusFrame, WriteWordsOf120IsA247ByteMessage) {
    std::uint16_t words[120];
    for (int i = 0; i < 120; ++i)
        words[i] = static_cast<std::uint16_t>(0x0100 * i + 1);
    const Bytes m = BuildWriteWordsRequest(3, 1000, 120, words);
    // Seven header bytes (station, function, address, quantity, byte count) plus 120 × 2 data
    // bytes make 247.
    ASSERT_EQ(m.size(), 247u);
    EXPECT_EQ(m[6], 240);
    EXPECT_EQ(m[7], 0x00);
    // Words go high byte first: word 119 is 0x0100 × 119 + 1 = 0x7701.
    EXPECT_EQ(m[8], 0x01);
    EXPECT_EQ(m[245], 0x77);
    EXPECT_EQ(m[246], 0x01);
    // A doubled 32-bit quantity keeps only the low 8 bits of its byte count.
    std::uint16_t many[240] = {};
    // 2 × 240 = 480 = 0x1E0, so the byte-count byte is expected as 0xE0.
    EXPECT_EQ(BuildWriteWordsRequest(1, 9700, 240, many)[6], (2 * 240) & 0xFF);
}

TEST(ModbusFrame, ExpectedReplyLengths) {
    // Lengths leave out the checksum: station, function, byte count and 2 data bytes make 5. RTU
    // adds 2 CRC bytes, and ASCII gives 1 + 2 × (5 + 1) + 2 = 15 characters.
    EXPECT_EQ(ExpectedReplyLength(kFnReadBits, 16), 5);
    EXPECT_EQ(RtuFrameLength(5), 7u);
    EXPECT_EQ(AsciiFrameLength(5), 15u);
    // Bits round up to whole bytes (9 bits need 2, 1 bit needs 1), and multiple writes answer with
    // a 6-byte echo whatever the quantity.
    EXPECT_EQ(ExpectedReplyLength(kFnReadBits, 9), 5);
    EXPECT_EQ(ExpectedReplyLength(kFnReadBits, 1), 4);
    EXPECT_EQ(ExpectedReplyLength(kFnReadWords, 2), 7);
    EXPECT_EQ(ExpectedReplyLength(kFnWriteBits, 100), 6);
    EXPECT_EQ(ExpectedReplyLength(kFnWriteWords, 100), 6);
}

TEST(ModbusFrame, UnpackBitsAndWords) {
    // Read bits with q = 9: element 8 is bit 0 of reply byte 4.
    const Bytes reply = B({0x01, 0x01, 0x02, 0b10000101, 0b11111101});
    std::uint8_t bits[10];
    std::memset(bits, 0xEE, sizeof(bits));
    UnpackBits(reply, 9, bits);
    // Reading 0b10000101 from bit 0 gives 1,0,1,0,0,0,0,1. Bit 0 of 0b11111101 gives element 8.
    const std::uint8_t want[9] = {1, 0, 1, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(0, std::memcmp(bits, want, 9));
    EXPECT_EQ(bits[9], 0xEE) << "nothing beyond the quantity is written";

    std::uint16_t words[3] = {0, 0, 0xEEEE};
    // Data starts after the byte count, high byte first, and words[2] must keep its fill.
    UnpackWords(B({0x01, 0x03, 0x04, 0x12, 0x34, 0xFF, 0x01}), 2, words);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0xFF01);
    EXPECT_EQ(words[2], 0xEEEE);
}

// The rtu field picks UnframeRtu or UnframeAscii. The message field is checked only when the
// expected result is 0.
struct UnframeCase {
    const char* what;
    bool rtu;
    Bytes frame;
    int result;
    Bytes message;
};

class UnframeTest : public ::testing::TestWithParam<UnframeCase> {};

TEST_P(UnframeTest, ChecksAndStrips) {
    const auto& c = GetParam();
    Bytes msg = B({0xEE}); // what an earlier reply left
    const int r = c.rtu ? UnframeRtu(c.frame.data(), c.frame.size(), msg)
                        : UnframeAscii(c.frame.data(), c.frame.size(), msg);
    EXPECT_EQ(r, c.result) << c.what;
    // A refused frame leaves no message behind, least of all an earlier one.
    EXPECT_EQ(msg, r == 0 ? c.message : Bytes()) << c.what;
}

Bytes Rtu(Bytes m) {
    return FrameRtu(m);
}
Bytes Damaged(Bytes f) {
    f.back() ^= 1;
    return f;
}

// An RTU frame under 5 bytes gives 94, and a damaged exception reply gives 92. The LRC of
// :0103020102F7 is 0x100 − 9 = 0xF7, and lower-case digits decode too. A missing colon, missing CR
// LF or non-hex digit gives 93, and a wrong LRC gives 92.
INSTANTIATE_TEST_SUITE_P(
    Replies, UnframeTest,
    ::testing::Values(
        UnframeCase{"rtu ok", true, Rtu(B({1, 3, 2, 0x12, 0x34})), 0, B({1, 3, 2, 0x12, 0x34})},
        UnframeCase{"rtu nothing", true, {}, 94, {}},
        UnframeCase{"rtu 4 bytes", true, B({1, 3, 2, 0x12}), 94, {}},
        UnframeCase{"rtu bad crc", true, Damaged(Rtu(B({1, 3, 2, 0x12, 0x34}))), 92, {}},
        UnframeCase{"rtu exception 2", true, Rtu(B({1, 0x83, 2})), 2, {}},
        UnframeCase{"rtu exception with bad crc", true, Damaged(Rtu(B({1, 0x83, 2}))), 92, {}},
        UnframeCase{"rtu 0x80 is no exception", true, Rtu(B({1, 0x80, 2, 0, 7})), 0,
                    B({1, 0x80, 2, 0, 7})},
        UnframeCase{"ascii ok", false, Text(":0103020102F7\r\n"), 0, B({1, 3, 2, 1, 2})},
        UnframeCase{"ascii lower case", false, Text(":01030212ab3d\r\n"), 0,
                    B({1, 3, 2, 0x12, 0xAB})},
        UnframeCase{"ascii short", false, Text(":01830\r\n"), 94, {}},
        UnframeCase{"ascii no colon", false, Text("0103020102F7\r\n"), 93, {}},
        UnframeCase{"ascii no cr lf", false, Text(":0103020102F7\n\n"), 93, {}},
        UnframeCase{"ascii non-hex", false, Text(":01030201G2F7\r\n"), 93, {}},
        UnframeCase{"ascii bad lrc", false, Text(":0103020102F8\r\n"), 92, {}},
        UnframeCase{"ascii exception 2, 11 chars", false, Text(":0183027A\r\n"), 2, {}},
        // An exception reply never means success, whatever its code byte says.
        UnframeCase{"rtu exception code 0", true, Rtu(B({3, 0x83, 0})), 92, {}},
        UnframeCase{"ascii exception code 0", false, Text(":0383007A\r\n"), 93, {}},
        // Hex digits come in pairs: a character left over is no part of any byte.
        UnframeCase{"ascii odd count, not hex", false, Text(":0303020001F7Z\r\n"), 93, {}},
        UnframeCase{"ascii odd count, hex", false, Text(":0303020001F70\r\n"), 93, {}}));

TEST(ModbusFrame, MbapFrameIsHeaderThenMessageWithoutChecksum) {
    const Bytes msg = BuildReadRequest(1, kFnReadWords, 4094, 2);
    const Bytes f = FrameMbap(0x1234, msg);
    // The header holds transaction id 0x1234, protocol id 0 and a length of 6 for the message that
    // follows unchanged. 4094 is 0x0FFE.
    EXPECT_EQ(f, B({0x12, 0x34, 0, 0, 0, 6, 1, 3, 0x0F, 0xFE, 0, 2}));
    EXPECT_EQ(MbapTransactionId(f.data()), 0x1234);
    EXPECT_EQ(MbapAnnouncedLength(f.data()), f.size());
    // The longest write request still fits the length field's limit of 254.
    std::uint16_t words[120] = {};
    const Bytes longest = FrameMbap(1, BuildWriteWordsRequest(1, 0, 120, words));
    EXPECT_EQ(MbapAnnouncedLength(longest.data()), MbapFrameLength(247));
    // Headers that cannot be Modbus TCP announce nothing.
    EXPECT_EQ(MbapAnnouncedLength(B({0, 1, 0, 1, 0, 6}).data()), 0u) << "protocol 1";
    // Length 1, length 255 and a nonzero protocol id announce 0, while a length of 254 announces 6
    // + 254 = 260.
    EXPECT_EQ(MbapAnnouncedLength(B({0, 1, 0, 0, 0, 1}).data()), 0u) << "length 1";
    EXPECT_EQ(MbapAnnouncedLength(B({0, 1, 0, 0, 0, 255}).data()), 0u) << "length 255";
    EXPECT_EQ(MbapAnnouncedLength(B({0, 1, 0, 0, 0, 254}).data()), 260u);
}

TEST(ModbusFrame, UnframeMbapChecksTheHeaderAndStrips) {
    struct Case {
        const char* what;
        Bytes frame;
        int result;
        Bytes message;
    };
    const Case cases[] = {
        {"ok", B({0, 7, 0, 0, 0, 5, 1, 3, 2, 0x12, 0x34}), 0, B({1, 3, 2, 0x12, 0x34})},
        {"bytes after the frame are no part of it", B({0, 7, 0, 0, 0, 5, 1, 3, 2, 0x12, 0x34, 9}),
         0, B({1, 3, 2, 0x12, 0x34})},
        {"nothing", {}, 94, {}},
        {"header only", B({0, 7, 0, 0, 0, 5}), 94, {}},
        {"shorter than announced", B({0, 7, 0, 0, 0, 5, 1, 3, 2, 0x12}), 94, {}},
        {"protocol id not 0", B({0, 7, 0, 9, 0, 5, 1, 3, 2, 0x12, 0x34}), 93, {}},
        {"exception 2", B({0, 7, 0, 0, 0, 3, 1, 0x83, 2}), 2, {}},
        {"gateway: no answer from the station", B({0, 7, 0, 0, 0, 3, 5, 0x83, 11}), 11, {}},
        {"exception code 0", B({0, 7, 0, 0, 0, 3, 1, 0x83, 0}), 93, {}},
        {"exception without its code", B({0, 7, 0, 0, 0, 2, 1, 0x83}), 93, {}},
        {"0x80 is no exception", B({0, 7, 0, 0, 0, 5, 1, 0x80, 2, 0, 7}), 0, B({1, 0x80, 2, 0, 7})},
    };
    // Only the announced length is taken, so trailing bytes are ignored. A frame short of its
    // header or announced length gives 94. A nonzero protocol id, code 0 or a missing code gives
    // 93. Any other exception code is returned as is.
    for (const Case& c : cases) {
        Bytes msg = B({0xEE});
        EXPECT_EQ(UnframeMbap(c.frame.data(), c.frame.size(), msg), c.result) << c.what;
        EXPECT_EQ(msg, c.result == 0 ? c.message : Bytes()) << c.what;
    }
}

TEST(ModbusFrame, ExceptionRepliesEndTheReadEarly) {
    const Bytes rtu = Rtu(B({1, 0x83, 2}));
    // An RTU exception reply is complete at 5 bytes (station, function, code, 2 CRC bytes), so the
    // read can stop there.
    EXPECT_TRUE(ReplyEndsEarly(true, rtu.data(), 5));
    EXPECT_FALSE(ReplyEndsEarly(true, rtu.data(), 4));
    const Bytes r80 = Rtu(B({1, 0x80, 2}));
    EXPECT_FALSE(ReplyEndsEarly(true, r80.data(), 5)) << "0x80 is not an exception";
    const Bytes a = Text(":0183027A\r\n");
    // In ASCII the same reply ends at 11 characters, and a normal reply's first 11 never end the
    // read.
    EXPECT_TRUE(ReplyEndsEarly(false, a.data(), 11));
    EXPECT_FALSE(ReplyEndsEarly(false, a.data(), 10));
    const Bytes normal = Text(":0103020102F7\r\n");
    EXPECT_FALSE(ReplyEndsEarly(false, normal.data(), 11));
}

TEST(LinkResult, OneTableOfNamesAndMeanings) {
    // Codes 2, 91 and 255 read as device exceptions. 92 and 98 have names of their own, 256 to 260
    // are named, and 261 is unknown.
    EXPECT_STREQ(DescribeLinkResult(0).name, "MB_OK");
    EXPECT_STREQ(DescribeLinkResult(92).name, "MB_ERR_CHECKSUM");
    EXPECT_STREQ(DescribeLinkResult(98).name, "MB_ERR_BAD_ARG");
    EXPECT_STREQ(DescribeLinkResult(2).name, "device exception");
    EXPECT_STREQ(DescribeLinkResult(255).name, "device exception");
    EXPECT_STREQ(DescribeLinkResult(256).name, "MB_PORT_LOST");
    EXPECT_STREQ(DescribeLinkResult(257).name, "MB_LINE_ECHO_FAULT");
    EXPECT_STREQ(DescribeLinkResult(258).name, "MB_ENGINE_FAULT");
    EXPECT_STREQ(DescribeLinkResult(259).name, "MB_WRONG_MODEL");
    EXPECT_STREQ(DescribeLinkResult(260).name, "MB_LINE_NO_ECHO");
    EXPECT_STREQ(DescribeLinkResult(261).name, "unknown result");
    EXPECT_TRUE(IsDeviceException(91));
    EXPECT_FALSE(IsDeviceException(94));
    EXPECT_FALSE(IsDeviceException(0));
    EXPECT_EQ(LinkResultText(2),
              "2 device exception: the station refused the request with an exception reply "
              "(illegal data address)");
    // rfind from position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(LinkResultText(96).rfind("96 MB_ERR_NOT_OPEN: ", 0), 0u);
}

} // namespace
