// Whatever a line delivers (noise, cut-off frames, frames with a good checksum around nonsense),
// the link answers an error code or success, never writes past the caller's buffer and never
// reads past what arrived. Run in the sanitizer build too.

#include "link/ModbusFrame.h"
#include "link/ModbusLink.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <set>

using namespace kel;
using kel::test::SimLine;

namespace {

constexpr std::uint8_t kCanary = 0xA5;
constexpr char kAsciiNoise[] = ":0123456789ABCDEFabXZ\r\n";

struct Hostile {
    std::mt19937 rng{20240611};
    std::mutex mutex;
    int n = 0;

    std::uint8_t Byte() { return static_cast<std::uint8_t>(rng() & 0xFF); }

    // Every reply is replaced; at least one byte is always sent, so that no case costs a full
    // silent wait.
    Bytes Make(bool rtu, std::uint8_t station, const Bytes& good) {
        std::lock_guard<std::mutex> lock(mutex);
        const int kind = n++ % 4;
        Bytes f;
        if (kind == 0) {
            // Cut off somewhere inside.
            f.assign(good.begin(), good.begin() + 1 + rng() % (good.size() - 1));
        } else if (kind == 1) {
            // Noise of about the right length.
            const std::size_t len = 1 + rng() % (good.size() + 8);
            for (std::size_t i = 0; i < len; ++i)
                f.push_back(rtu ? Byte() : static_cast<std::uint8_t>(kAsciiNoise[rng() % 23]));
        } else {
            // A correctly framed message of random content and length, function bytes around
            // 0x80 included.
            Bytes m = {station, static_cast<std::uint8_t>(0x7E + rng() % 5)};
            const std::size_t len = rng() % 12;
            for (std::size_t i = 0; i < len; ++i)
                m.push_back(Byte());
            f = rtu ? FrameRtu(m) : FrameAscii(m);
        }
        return f;
    }
};

void RunHostile(int mode, std::set<int>& seen) {
    SimLine line(mode);
    Hostile hostile;
    const bool rtu = mode == kLinkModeRtu;
    line.sim.SetReplyFilter([&](const Bytes& request, const Bytes& good) {
        return hostile.Make(rtu, request[0], good);
    });
    ASSERT_EQ(line.Open(1, 0), MB_OK);

    for (int i = 0; i < 16; ++i) {
        int r;
        if (i % 2 == 0) {
            std::uint16_t words[3 + 4];
            std::fill(std::begin(words), std::end(words), 0xA5A5);
            r = line.link->ModbusReadWords(SimLine::kPort, 1, "D1000", 3, words);
            for (int k = 3; k < 7; ++k)
                ASSERT_EQ(words[k], 0xA5A5) << "written past the buffer, case " << i;
        } else {
            std::uint8_t bits[10 + 6];
            std::fill(std::begin(bits), std::end(bits), kCanary);
            r = line.link->ModbusReadBits(SimLine::kPort, 2, "Y0", 10, bits);
            for (int k = 10; k < 16; ++k)
                ASSERT_EQ(bits[k], kCanary) << "written past the buffer, case " << i;
            for (int k = 0; r == MB_OK && k < 10; ++k)
                ASSERT_LE(bits[k], 1);
        }
        EXPECT_TRUE(r == MB_OK || (r >= 1 && r <= 255 && r != 95 && r != 96 && r != 97 && r != 98))
            << "case " << i << " gave " << r;
        seen.insert(r);
    }
    // The line calms down: the port still works.
    line.sim.SetReplyFilter({});
    std::uint16_t w[2];
    EXPECT_EQ(line.link->ModbusReadWords(SimLine::kPort, 1, "D4094", 2, w), MB_OK);
}

TEST(LinkHostileReplies, Rtu) {
    std::set<int> seen;
    RunHostile(kLinkModeRtu, seen);
    EXPECT_TRUE(seen.count(MB_ERR_NO_REPLY));
    EXPECT_TRUE(seen.count(MB_ERR_CHECKSUM));
}

TEST(LinkHostileReplies, Ascii) {
    std::set<int> seen;
    RunHostile(kLinkModeAscii, seen);
    EXPECT_TRUE(seen.count(MB_ERR_NO_REPLY));
    EXPECT_TRUE(seen.count(MB_ERR_FRAME) || seen.count(MB_ERR_CHECKSUM));
}

// An ASCII reply of 11 characters whose function byte is 0x80 ends the read like an exception
// reply but is none; it is far too short for the data asked for and must not be unpacked.
TEST(LinkHostileReplies, ShortNonExceptionReplyIsNoReply) {
    SimLine line(kLinkModeAscii);
    line.sim.SetReplyFilter([](const Bytes&, const Bytes&) { return FrameAscii({1, 0x80, 2}); });
    ASSERT_EQ(line.Open(1, 0), MB_OK);
    std::uint16_t words[60];
    EXPECT_EQ(line.link->ModbusReadWords(SimLine::kPort, 1, "D1000", 60, words), MB_ERR_NO_REPLY);
}

} // namespace
