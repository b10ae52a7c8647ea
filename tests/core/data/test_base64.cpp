/*
 * Tests CBase64Coder, which holds a text side and a byte side in one object. Encode and
 * EncodeString fill the text from bytes and also keep those bytes as the data. Decode and
 * DecodeString fill the bytes from text and rebuild the text in its plain form. The tests check
 * known vectors, null input that leaves the object unchanged, lenient reading of skipped
 * characters, top-bit bytes and missing padding, refusal of bad input with the data emptied,
 * buffer sizes, and random round trips.
 */
#include "data/CBase64Coder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using kel::CBase64Coder;

namespace {
std::string Data(const CBase64Coder& c) {
    // The length is passed explicitly so that zero bytes inside the random data are kept in the
    // comparison.
    return std::string(reinterpret_cast<const char*>(c.GetData()), c.GetDataLength());
}
} // namespace

TEST(Base64, KnownVectors) {
    // Lengths 0 to 7 give each remainder modulo 3, so zero, one or two '=' appear, and 0xFF 0xFE
    // reaches the '/' end of the alphabet.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},           {"a", "YQ=="},         {"ab", "YWI="},       {"abc", "YWJj"},
        {"abcd", "YWJjZA=="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}, {"1234567", "MTIzNDU2Nw=="}};
    for (const auto& [plain, text] : cases) {
        CBase64Coder enc;
        enc.EncodeString(plain);
        EXPECT_STREQ(enc.GetText(), text);
        EXPECT_EQ(enc.GetTextLength(), std::string(text).size());

        CBase64Coder dec;
        ASSERT_TRUE(dec.DecodeString(text)) << text;
        EXPECT_EQ(Data(dec), plain);
        // The byte side reads as a NUL-terminated string.
        EXPECT_EQ(dec.GetData()[dec.GetDataLength()], 0);
    }
}

TEST(Base64, NullPointersDoNothing) {
    CBase64Coder c;
    c.EncodeString("abc");
    // Encoding also filled the byte side, so the failed null decode below must leave the three
    // bytes of "abc" in place.
    c.EncodeString(nullptr);
    EXPECT_STREQ(c.GetText(), "YWJj");
    EXPECT_FALSE(c.DecodeString(nullptr));
    EXPECT_EQ(c.GetDataLength(), 3u);
    CBase64Coder fresh;
    EXPECT_STREQ(fresh.GetText(), "");
    EXPECT_EQ(fresh.GetDataLength(), 0u);
}

TEST(Base64, WhiteSpaceTopBitAndMissingPadding) {
    CBase64Coder c;
    // The space and the line break are skipped, and the text side keeps only the four alphabet
    // characters.
    ASSERT_TRUE(c.DecodeString("YW Jj\r\n"));
    EXPECT_EQ(Data(c), "abc");
    EXPECT_STREQ(c.GetText(), "YWJj");
    EXPECT_EQ(c.GetTextLength(), 4u);

    ASSERT_TRUE(c.DecodeString("\tY\x07W\x0BI\x0C=\x0D"));
    EXPECT_EQ(Data(c), "ab");

    // A byte with its top bit set reads like the same byte without it: 0xD9 is 'Y'.
    ASSERT_TRUE(c.DecodeString("\xD9WJj"));
    EXPECT_EQ(Data(c), "abc");
    ASSERT_TRUE(c.DecodeString("YQ\xBD\xBD")); // "=" + 128
    EXPECT_EQ(Data(c), "a");

    ASSERT_TRUE(c.DecodeString("YWI"));
    EXPECT_EQ(Data(c), "ab");
    // A short final group with padding gives the bytes its padding says: two characters of
    // data, one byte.
    ASSERT_TRUE(c.DecodeString("TR="));
    EXPECT_EQ(Data(c), "M");
    ASSERT_TRUE(c.DecodeString("MTIzNDU2Nx="));
    EXPECT_EQ(Data(c), "1234567");
    // A lone final character holds only six bits, less than a byte, so it adds nothing.
    ASSERT_TRUE(c.DecodeString("YWJjZ"));
    EXPECT_EQ(Data(c), "abc");
}

// Each input breaks a rule: a character outside the alphabet, '=' before data or inside a group,
// data after padding, a third '=', a control byte, or 0x80.
TEST(Base64, InputOutsideTheAlphabetIsRefused) {
    for (const char* bad : {"YW*j", "Y-Jj", "=WJj", "Y=Jj", "YQ=a", "YQ==YWJj", "YQ===",
                            "YW\x01j", "Y\x80WJj" /* 0x80 is "\0" + 128, not in the alphabet */}) {
        CBase64Coder c;
        EXPECT_FALSE(c.DecodeString(bad)) << bad;
        EXPECT_EQ(c.GetDataLength(), 0u) << bad;
    }
}

TEST(Base64, BufferSizes) {
    std::string data(4000, 'x');
    CBase64Coder c;
    c.Encode(reinterpret_cast<const std::uint8_t*>(data.data()), 4000);
    // 4000 bytes need 4 * ceil(4000 / 3) = 4 * 1334 = 5336 characters, and both capacities are
    // whole multiples of 4096.
    EXPECT_EQ(c.GetTextLength(), 5336u);
    EXPECT_EQ(c.GetTextCapacity(), 8192u);
    EXPECT_EQ(c.GetDataCapacity(), 4096u);
    EXPECT_EQ(c.GetText()[5336], 0);

    // Exactly one block of input must still leave room for the terminator.
    std::string block(4096, 'A');
    ASSERT_TRUE(c.Decode(block.data(), 4096));
    EXPECT_EQ(c.GetTextLength(), 4096u);
    EXPECT_GT(c.GetTextCapacity(), 4096u);
    EXPECT_EQ(c.GetText()[4096], 0);
    // 4096 characters are 1024 groups of four, which give 3 * 1024 = 3072 bytes.
    EXPECT_EQ(c.GetDataLength(), 3072u);
}

TEST(Base64, RandomRoundTrips) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> len(0, 5000), byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        // The first six rounds fix the lengths at 0 to 5 so that every padding case runs whatever
        // the generator yields.
        const int n = round < 6 ? round : len(rng);
        std::string data(static_cast<std::size_t>(n), '\0');
        for (auto& ch : data)
            ch = static_cast<char>(byte(rng));
        CBase64Coder enc;
        enc.Encode(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<unsigned>(n));
        // For example n = 5 gives 4 * (7 / 3) = 8 characters.
        ASSERT_EQ(enc.GetTextLength(), 4u * ((n + 2) / 3));
        CBase64Coder dec;
        ASSERT_TRUE(dec.Decode(enc.GetText(), enc.GetTextLength()));
        ASSERT_EQ(Data(dec), data) << "length " << n;
    }
}
