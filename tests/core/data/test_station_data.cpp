/*
 * Tests the analog station object CKelADData and the digital one CKelIOData. SaveImage writes the
 * persistent fields as a fixed little-endian byte image, and LoadImage reads it back without
 * touching monitor fields. CreateStationData and ModelCodeOf map model codes and names to objects.
 * For each step number, GetWriteWords and GetWriteBits fill a buffer and give the start address
 * for a write. GetReadBlock gives the block a read step fetches, and PutReadWords and PutReadBits
 * store what that block returned into the object's fields.
 */
#include "data/CKelADData.h"
#include "data/CKelIOData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace kel;

namespace {

// Reads two image bytes as one word, low byte first; at() throws on an offset past the end instead
// of reading beyond the vector.
std::uint16_t WordAt(const std::vector<std::uint8_t>& img, std::size_t offset) {
    return static_cast<std::uint16_t>(img.at(offset) | (img.at(offset + 1) << 8));
}

void ExpectWords(const std::vector<std::uint8_t>& img, std::size_t offset, int count,
                 std::uint16_t value) {
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(WordAt(img, offset + 2 * i), value) << "word at offset " << offset + 2 * i;
}

} // namespace

TEST(StationImage, AnalogDefaultsByteForByte) {
    CKelADData ad;
    const auto img = ad.SaveImage();
    // 344 bytes are a 4-byte head, three groups of 96 bytes at 4, 100 and 196, 38 bytes from 292,
    // six spare words at 330 and one word at 342: 4 + 288 + 38 + 12 + 2.
    ASSERT_EQ(img.size(), 344u);
    const std::uint8_t head[] = {0xC8, 0x00, 0x01, 0x00};
    // The head is model code 200 (0xC8) and station 1, each with its low byte first.
    EXPECT_EQ(0, std::memcmp(img.data(), head, 4));
    // Groups 0 and 1: mode 1, average 8, zero 0, full scale 5000 (0x1388).
    for (std::size_t g : {4u, 100u}) {
        // Inside a group the four arrays of 12 words sit at +0, +24, +48 and +72.
        ExpectWords(img, g, 12, 1);
        ExpectWords(img, g + 24, 12, 8);
        ExpectWords(img, g + 48, 12, 0);
        ExpectWords(img, g + 72, 12, 5000);
    }
    // Offset 76 is 4 + 72, group 0's first full-scale word, with its low byte first.
    EXPECT_EQ(img[76], 0x88);
    EXPECT_EQ(img[77], 0x13);
    // Group 2 (outputs): mode 1, value 0, zero 0, full scale 2000 (0x07D0).
    ExpectWords(img, 196, 12, 1);
    ExpectWords(img, 220, 12, 0);
    ExpectWords(img, 244, 12, 0);
    ExpectWords(img, 268, 12, 2000);
    // 290 is 268 + 22, the last full-scale word of group 2.
    EXPECT_EQ(img[290], 0xD0);
    EXPECT_EQ(img[291], 0x07);
    const std::uint8_t net[] = {0x01, 0x01, 0xC0, 0x00, 0xA8, 0x00, 0x01, 0x00, 0x01, 0x00};
    EXPECT_EQ(0, std::memcmp(img.data() + 292, net, sizeof net));
    EXPECT_EQ(WordAt(img, 292 + 2 * 13), 8080);
    EXPECT_EQ(WordAt(img, 292 + 2 * 18), 8080);
    ExpectWords(img, 330, 6, 0);
    EXPECT_EQ(WordAt(img, 342), 2);
}

TEST(StationImage, DigitalDefaultsByteForByte) {
    CKelIOData io;
    const auto img = io.SaveImage();
    // 90 bytes are the 4-byte head, words from offset 4 to 41, six zero words at 42, sixteen zero
    // words at 54 and two words at 86: 4 + 38 + 12 + 32 + 4.
    ASSERT_EQ(img.size(), 90u);
    // Model code 100 (0x64) and station 1.
    const std::uint8_t head[] = {0x64, 0x00, 0x01, 0x00};
    EXPECT_EQ(0, std::memcmp(img.data(), head, 4));
    EXPECT_EQ(WordAt(img, 4), 0x0101);
    ExpectWords(img, 42, 6, 0);
    ExpectWords(img, 54, 16, 0);
    const std::uint8_t tail[] = {0x02, 0x00, 0x08, 0x00};
    EXPECT_EQ(0, std::memcmp(img.data() + 86, tail, 4));
}

TEST(StationImage, RoundTripKeepsEveryPersistentFieldAndNoMonitorField) {
    CKelADData a;
    a.m_nModel = kModelAio24;
    a.m_nStation = 17;
    // Each group and channel gets its own value, including both ends of the int16 range, so a
    // field saved into the wrong slot would change the image.
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 12; ++c) {
            a.m_group[g].mode[c] = static_cast<std::int16_t>(c % 6);
            a.m_group[g].avgCount[c] = static_cast<std::int16_t>(-100 * g - c);
            a.m_group[g].zeroValue[c] = static_cast<std::int16_t>(-32768 + c);
            a.m_group[g].digitalMax[c] = static_cast<std::int16_t>(32767 - c);
        }
    // Net words start at 40000, beyond int16, so they must round-trip as unsigned values.
    std::iota(std::begin(a.m_net.words), std::end(a.m_net.words), std::uint16_t{40000});
    std::iota(std::begin(a.m_netSpare), std::end(a.m_netSpare), std::uint16_t{7});
    a.m_replyDelay = 65535;
    a.m_mainAvg[0] = 99;

    // b starts with monitor fields set, and a's image does not carry them, so the load must leave
    // them as they are.
    CKelADData b;
    b.m_bMonitoring = 1;
    b.m_nFactoryReset = 1;
    b.m_mainAvg[0] = 5;
    ASSERT_TRUE(b.LoadImage(a.SaveImage()));
    EXPECT_EQ(b.SaveImage(), a.SaveImage());
    EXPECT_EQ(b.m_nModel, kModelAio24);
    EXPECT_EQ(b.m_nStation, 17);
    // Group 2, channel 3: -32768 + 3 = -32765.
    EXPECT_EQ(b.m_group[2].zeroValue[3], -32765);
    // Not persisted, not touched by a load.
    EXPECT_EQ(b.m_bMonitoring, 1);
    EXPECT_EQ(b.m_nFactoryReset, 1);
    EXPECT_EQ(b.m_mainAvg[0], 5);

    CKelIOData x;
    x.m_nStation = 31;
    x.m_yConfig[5] = 1;
    x.m_filter = 64;
    x.m_replyDelay = 40000;
    CKelIOData y;
    ASSERT_TRUE(y.LoadImage(x.SaveImage()));
    EXPECT_EQ(y.SaveImage(), x.SaveImage());
}

TEST(StationImage, LoadTakesTheImagesModelCode) {
    CKelADData src;
    src.m_nModel = kModelAi24;
    CKelADData dst; // made for 200
    // The load replaces dst's default 200 with the image's 201, and the name follows the new code.
    ASSERT_TRUE(dst.LoadImage(src.SaveImage()));
    EXPECT_EQ(dst.m_nModel, kModelAi24);
    EXPECT_EQ(dst.GetModelName(), "KX-AI24");
}

TEST(StationImage, ShortImageIsAFailedLoadAtEveryLength) {
    CKelADData ad;
    const auto full = ad.SaveImage();
    // Every prefix shorter than the full image, length 0 included, must fail, so the length check
    // is tested at each byte and not only at zero.
    for (std::size_t n = 0; n < full.size(); ++n) {
        CKelADData target;
        EXPECT_FALSE(target.LoadImage(full.data(), n)) << "length " << n;
    }
    CKelIOData io;
    const auto fullIo = io.SaveImage();
    for (std::size_t n = 0; n < fullIo.size(); ++n) {
        CKelIOData target;
        EXPECT_FALSE(target.LoadImage(fullIo.data(), n)) << "length " << n;
    }
    CKelIOData target;
    // A null pointer fails even when the full length is given.
    EXPECT_FALSE(target.LoadImage(nullptr, 90));
}

TEST(StationData, FactoryAndModels) {
    struct Case {
        std::uint16_t code;
        const char* name;
        bool digital;
        int channels;
    };
    // One digital model and three analog ones; all report 50 as the most per transfer.
    const Case cases[] = {{100, "KX-DIO32", true, 16},
                          {200, "KX-AI12", false, 12},
                          {201, "KX-AI24", false, 12},
                          {202, "KX-AIO24", false, 12}};
    for (const auto& c : cases) {
        auto obj = CreateStationData(c.code);
        ASSERT_NE(obj, nullptr) << c.code;
        // The code is set after creation so that the name and code checks below don't rest on
        // whatever the factory leaves in the field.
        obj->m_nModel = c.code;
        EXPECT_EQ(dynamic_cast<CKelIOData*>(obj.get()) != nullptr, c.digital);
        EXPECT_EQ(obj->GetModelName(), c.name);
        EXPECT_EQ(obj->GetModelCode(), c.code);
        EXPECT_EQ(obj->GetChannelCount(), c.channels);
        EXPECT_EQ(obj->GetMaxPerTransfer(), 50);
        EXPECT_EQ(ModelCodeOf(c.name), c.code);
    }
    // Codes just beside each valid range, and both ends of the 16-bit range, give no object.
    for (std::uint16_t bad : {0, 99, 101, 199, 203, 65535})
        EXPECT_EQ(CreateStationData(bad), nullptr) << bad;
    EXPECT_EQ(ModelCodeOf("KX-AI48"), 0);

    // An analog object loaded with code 203 has no channels and no name.
    CKelADData ad;
    // The factory refuses 203, yet an image carrying it still loads.
    ad.m_nModel = 203;
    CKelADData loaded;
    ASSERT_TRUE(loaded.LoadImage(ad.SaveImage()));
    EXPECT_EQ(loaded.GetChannelCount(), 0);
    EXPECT_EQ(loaded.GetModelName(), "");
}

// --- step operations: one table per class ---------------------------------------------------

namespace {

// One row of a step table: the address where the step starts and how many words or bits it moves.
struct BlockCase {
    std::uint16_t step;
    std::uint16_t start;
    int count;
};

template <typename T> void ExpectReadBlocks(T& obj, const std::vector<BlockCase>& cases) {
    for (std::uint16_t step = 0; step < 64; ++step) {
        // Start and count are preset to values no step returns, so a step missing from the table
        // must set both to 0 itself rather than leave them.
        std::uint16_t start = 0xBEEF;
        int count = -1;
        obj.GetReadBlock(step, start, count);
        BlockCase expected{step, 0, 0};
        for (const auto& c : cases)
            if (c.step == step)
                expected = c;
        EXPECT_EQ(start, expected.start) << "step " << step;
        EXPECT_EQ(count, expected.count) << "step " << step;
    }
}

} // namespace

TEST(AnalogSteps, WriteWordsTable) {
    CKelADData ad;
    for (int c = 0; c < 12; ++c) {
        ad.m_group[0].mode[c] = static_cast<std::int16_t>(c);
        ad.m_group[1].avgCount[c] = static_cast<std::int16_t>(100 + c);
        ad.m_group[2].zeroValue[c] = static_cast<std::int16_t>(-1 - c);
        ad.m_group[2].digitalMax[c] = static_cast<std::int16_t>(3000 + c);
    }
    ad.m_replyDelay = 9;
    ad.m_nFactoryReset = 1;
    ad.m_net.words[13] = 502;

    // Steps 1 to 3 send group g's 60 words to 1000 + 100g, step 4 sends 19 net words from 1301,
    // and step 5 sends the reply delay to 1297; 17 is factory reset at 1299 and 18 is save at
    // 1300.
    const std::vector<BlockCase> cases = {{1, 1000, 60}, {2, 1100, 60}, {3, 1200, 60},
                                          {4, 1301, 19}, {5, 1297, 1},  {17, 1299, 1},
                                          {18, 1300, 1}};
    for (std::uint16_t step = 0; step < 64; ++step) {
        std::uint16_t words[60];
        std::fill(std::begin(words), std::end(words), 0xAAAA);
        std::uint16_t start = 0xBEEF;
        const int count = ad.GetWriteWords(step, words, start);
        BlockCase expected{step, 0, 0};
        for (const auto& c : cases)
            if (c.step == step)
                expected = c;
        EXPECT_EQ(count, expected.count) << "step " << step;
        EXPECT_EQ(start, expected.start) << "step " << step;
        if (count == 0) {
            EXPECT_EQ(words[0], 0xAAAA) << "step " << step << " must not touch the buffer";
        }
        std::uint8_t bits[60] = {};
        // The analog object writes no bits at any step.
        EXPECT_EQ(ad.GetWriteBits(step, bits, start), 0);
    }

    std::uint16_t w[60];
    std::uint16_t start = 0;
    std::fill(std::begin(w), std::end(w), 0xAAAA);
    // In a group block, channel c's four values are at words c, 16 + c, 32 + c and 48 + c; for
    // example w[16] is channel 0's average 8 and w[48] is its full scale 5000.
    ad.GetWriteWords(1, w, start);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[11], 11);
    EXPECT_EQ(w[16], 8);
    EXPECT_EQ(w[48], 5000);
    for (int gap : {12, 15, 28, 31, 44, 47})
        EXPECT_EQ(w[gap], 0) << "gap word " << gap << " is sent as 0";

    ad.GetWriteWords(2, w, start);
    EXPECT_EQ(w[16], 100);
    EXPECT_EQ(w[27], 111);

    ad.GetWriteWords(3, w, start);
    // zeroValue[0] = -1 goes out as 0xFFFF, and -12 as its two's complement.
    EXPECT_EQ(w[32], static_cast<std::uint16_t>(-1));
    EXPECT_EQ(w[43], static_cast<std::uint16_t>(-12));
    EXPECT_EQ(w[59], 3011);
    EXPECT_EQ(w[16], 0); // output value defaults to 0

    ad.GetWriteWords(4, w, start);
    EXPECT_EQ(w[0], 0x0101);
    EXPECT_EQ(w[13], 502);
    EXPECT_EQ(w[18], 8080);

    ad.GetWriteWords(5, w, start);
    EXPECT_EQ(w[0], 9);
    ad.GetWriteWords(17, w, start);
    EXPECT_EQ(w[0], 1);
    ad.m_nFactoryReset = 0;
    ad.GetWriteWords(18, w, start);
    EXPECT_EQ(w[0], 1); // the save command is always 1
}

TEST(AnalogSteps, ReadBlocksAndStoredValues) {
    CKelADData ad;
    // Steps 33 to 37 read back the blocks that steps 1 to 5 write. Steps 39 and 40 read 28 words
    // so that averages land at 0 to 11 and current values at 16 to 27. Steps 38 and 43 upward read
    // nothing.
    ExpectReadBlocks(ad, {{33, 1000, 60},
                          {34, 1100, 60},
                          {35, 1200, 60},
                          {36, 1301, 19},
                          {37, 1297, 1},
                          {39, 1064, 28},
                          {40, 1164, 28},
                          {41, 1216, 12},
                          {42, 1330, 1}});

    std::uint16_t w[60];
    for (int i = 0; i < 60; ++i)
        w[i] = static_cast<std::uint16_t>(1000 + i);
    w[32] = 0xFFFF;
    // Word 32 goes into the zero value, where 0xFFFF is stored as int16 -1.
    ad.PutReadWords(34, w);
    EXPECT_EQ(ad.m_group[1].mode[0], 1000);
    EXPECT_EQ(ad.m_group[1].mode[11], 1011);
    EXPECT_EQ(ad.m_group[1].avgCount[0], 1016);
    EXPECT_EQ(ad.m_group[1].zeroValue[0], -1);
    EXPECT_EQ(ad.m_group[1].digitalMax[11], 1059);
    EXPECT_EQ(ad.m_group[0].mode[0], 1); // other groups untouched

    ad.PutReadWords(39, w);
    EXPECT_EQ(ad.m_mainAvg[0], 1000);
    EXPECT_EQ(ad.m_mainAvg[11], 1011);
    EXPECT_EQ(ad.m_mainCur[0], 1016);
    EXPECT_EQ(ad.m_mainCur[11], 1027);
    // Given w + 1, word 27 of that buffer is w[28] = 1028, which becomes extCur[11].
    ad.PutReadWords(40, w + 1);
    EXPECT_EQ(ad.m_extAvg[0], 1001);
    EXPECT_EQ(ad.m_extCur[11], 1028);
    ad.PutReadWords(41, w);
    EXPECT_EQ(ad.m_extOut[11], 1011);
    ad.PutReadWords(42, w);
    EXPECT_EQ(ad.m_status, 1000);
    ad.PutReadWords(36, w);
    EXPECT_EQ(ad.m_net.words[18], 1018);
    // Given w + 5, the reply delay 1005 shows that the block's only word is the first one.
    ad.PutReadWords(37, w + 5);
    EXPECT_EQ(ad.m_replyDelay, 1005);

    // Steps it does not read store nothing.
    const auto before = ad.SaveImage();
    for (std::uint16_t step : {0, 1, 17, 18, 32, 38, 43, 100})
        ad.PutReadWords(step, w);
    EXPECT_EQ(ad.SaveImage(), before);
}

TEST(DigitalSteps, WriteTable) {
    CKelIOData io;
    io.m_yConfig[3] = 7;
    io.m_yConfig[15] = 1;
    io.m_replyDelay = 40;
    io.m_filter = 16;
    io.m_nFactoryReset = 1;

    // The digital object writes words only at step 2 (19 net words at 1301), step 3 (reply delay
    // and filter at 1297), and steps 17 and 18.
    const std::vector<BlockCase> wordCases = {{2, 1301, 19}, {3, 1297, 2}, {17, 1299, 1},
                                              {18, 1300, 1}};
    for (std::uint16_t step = 0; step < 64; ++step) {
        std::uint16_t words[60];
        std::uint8_t bits[60];
        std::fill(std::begin(words), std::end(words), 0xAAAA);
        std::fill(std::begin(bits), std::end(bits), 0xAA);
        std::uint16_t start = 0xBEEF;
        BlockCase expected{step, 0, 0};
        for (const auto& c : wordCases)
            if (c.step == step)
                expected = c;
        EXPECT_EQ(io.GetWriteWords(step, words, start), expected.count) << "step " << step;
        EXPECT_EQ(start, expected.start) << "step " << step;
        const int nbits = io.GetWriteBits(step, bits, start);
        // Only step 1 writes bits: 16 output configuration bits from address 0.
        EXPECT_EQ(nbits, step == 1 ? 16 : 0) << "step " << step;
        if (step == 1) {
            EXPECT_EQ(start, 0);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(bits[i], (i == 3 || i == 15) ? 1 : 0) << "bit " << i;
            // bits[16] keeps its fill, so exactly 16 bits were written.
            EXPECT_EQ(bits[16], 0xAA);
        } else {
            EXPECT_EQ(bits[0], 0xAA);
        }
    }
    std::uint16_t w[60];
    std::uint16_t start = 0;
    io.GetWriteWords(3, w, start);
    EXPECT_EQ(w[0], 40);
    EXPECT_EQ(w[1], 16);
    io.GetWriteWords(2, w, start);
    EXPECT_EQ(w[0], 0x0101);
    EXPECT_EQ(w[9], 192);
    io.GetWriteWords(17, w, start);
    EXPECT_EQ(w[0], 1);
    io.GetWriteWords(18, w, start);
    EXPECT_EQ(w[0], 1);
}

TEST(DigitalSteps, ReadBlocksAndStoredValues) {
    CKelIOData io;
    // Steps 33 and 40 read the same 16 bits at address 0, the first into the configuration and the
    // second into the output states. Step 39 reads 16 input bits at 1200, and step 41 has no
    // block.
    ExpectReadBlocks(io, {{33, 0, 16},
                          {34, 1301, 19},
                          {35, 1297, 2},
                          {39, 1200, 16},
                          {40, 0, 16},
                          {42, 1296, 1}});

    std::uint8_t bits[16];
    for (int i = 0; i < 16; ++i)
        bits[i] = static_cast<std::uint8_t>(i % 2);
    // With bits alternating 0, 1, odd channels read 1 and even ones 0.
    io.PutReadBits(33, bits);
    EXPECT_EQ(io.m_yConfig[1], 1);
    EXPECT_EQ(io.m_yConfig[2], 0);
    bits[0] = 1;
    io.PutReadBits(39, bits);
    EXPECT_EQ(io.m_xState[0], 1);
    // bits[0] was set to 1 and index 15 is odd, so both ends of the input states are 1.
    EXPECT_EQ(io.m_xState[15], 1);
    io.PutReadBits(40, bits);
    EXPECT_EQ(io.m_yState[0], 1);
    EXPECT_EQ(io.m_yState[14], 0);

    std::uint16_t w[19];
    for (int i = 0; i < 19; ++i)
        w[i] = static_cast<std::uint16_t>(500 + i);
    // Step 35's two words land in the reply delay and then the filter, in that order.
    io.PutReadWords(35, w);
    EXPECT_EQ(io.m_replyDelay, 500);
    EXPECT_EQ(io.m_filter, 501);
    io.PutReadWords(34, w);
    EXPECT_EQ(io.m_net.words[18], 518);
    io.PutReadWords(42, w);
    EXPECT_EQ(io.m_status, 500);

    // Bits for word steps and words for bit steps store nothing.
    const auto before = io.SaveImage();
    // A bit step given words, a word step given bits, and step 41 either way must leave every
    // persistent field unchanged.
    io.PutReadWords(33, w);
    io.PutReadBits(34, bits);
    io.PutReadBits(41, bits);
    io.PutReadWords(41, w);
    EXPECT_EQ(io.SaveImage(), before);
}
