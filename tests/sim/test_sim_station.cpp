// The simulated module's register map, on its own (no line).

#include "SimStation.h"

#include "link/ModbusFrame.h"

#include <gtest/gtest.h>

#include <set>

using namespace kel;

namespace {

Bytes Read(int fn, int addr, int q) {
    return BuildReadRequest(1, static_cast<std::uint8_t>(fn), addr, q);
}

Bytes WriteWords(int addr, std::vector<std::uint16_t> v) {
    return BuildWriteWordsRequest(1, addr, static_cast<int>(v.size()), v.data());
}

// Word i of a read reply is big-endian, after the three bytes for station, function and byte
// count, so i = 1 takes bytes 5 and 6.
std::uint16_t WordOf(const Bytes& reply, int i) {
    return static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]);
}

// The module's map at the points where a shifted address shows: the first and last element of
// every block with its factory value and its access, and the elements just outside a block, as the
// modules' documentation gives them.
enum Access { kAbsent, kReadOnly, kReadWrite };
// kMoving is a marker, never a factory value: CheckPoint skips the value comparison for it, since
// a live sample or input has no fixed reading.
constexpr int kMoving = -1; // the module keeps the value moving (samples, inputs)

// One probed element: its space picks the functions used, its access picks the expected replies,
// and its value is compared only when it is not kMoving.
struct MapPoint {
    bool bit; // Y/X element (functions 1 and 15), else a D register (functions 3 and 16)
    int element;
    Access access;
    int value; // factory value, kMoving for a live one
};

// clang-format off
const MapPoint kAnalogPoints[] = {
    {false, 999,  kAbsent,    0},
    {false, 1000, kReadWrite, 1},     // group 0 mode, channel 1: voltage
    {false, 1011, kReadWrite, 1},     // channel 12
    {false, 1012, kReadWrite, 0},     // gap
    {false, 1015, kReadWrite, 0},
    {false, 1016, kReadWrite, 8},     // samples averaged
    {false, 1027, kReadWrite, 8},
    {false, 1032, kReadWrite, 0},     // digital value at zero
    {false, 1043, kReadWrite, 0},
    {false, 1048, kReadWrite, 5000},  // full scale
    {false, 1059, kReadWrite, 5000},
    {false, 1060, kAbsent,    0},
    {false, 1063, kAbsent,    0},
    {false, 1064, kReadOnly,  kMoving}, // main board average, channel 1
    {false, 1091, kReadOnly,  kMoving}, // main board current sample, channel 12
    {false, 1092, kAbsent,    0},
    {false, 1099, kAbsent,    0},
    {false, 1100, kReadWrite, 1},     // group 1, extension inputs
    {false, 1116, kReadWrite, 8},
    {false, 1159, kReadWrite, 5000},
    {false, 1160, kAbsent,    0},
    {false, 1164, kReadOnly,  kMoving},
    {false, 1191, kReadOnly,  kMoving},
    {false, 1192, kAbsent,    0},
    {false, 1200, kReadWrite, 1},     // group 2, extension outputs
    {false, 1216, kReadWrite, 0},     // output value, channel 1
    {false, 1227, kReadWrite, 0},
    {false, 1248, kReadWrite, 2000},  // output full scale
    {false, 1259, kReadWrite, 2000},
    {false, 1260, kAbsent,    0},
    {false, 1296, kAbsent,    0},     // the digital model's status word
    {false, 1297, kReadWrite, 2},     // reply delay, ms
    {false, 1298, kAbsent,    0},     // the digital model's filter
    {false, 1299, kReadWrite, 0},     // factory reset command
    {false, 1300, kReadWrite, 0},     // save command
    {false, 1301, kReadWrite, 0x0101}, // Modbus TCP, TCP server
    {false, 1302, kReadWrite, 192},   // gateway 192.168.1.1
    {false, 1305, kReadWrite, 1},
    {false, 1306, kReadWrite, 255},   // mask 255.255.255.0
    {false, 1309, kReadWrite, 0},
    {false, 1310, kReadWrite, 192},   // own address 192.168.1.100
    {false, 1313, kReadWrite, 100},
    {false, 1314, kReadWrite, 8080},  // own port
    {false, 1315, kReadWrite, 192},   // remote address 192.168.1.200
    {false, 1318, kReadWrite, 200},
    {false, 1319, kReadWrite, 8080},  // remote port
    {false, 1320, kAbsent,    0},
    {false, 1330, kReadOnly,  0},     // status word
    {false, 1331, kAbsent,    0},
    {true,  0,    kAbsent,    0},     // no bits at all
    {true,  1200, kAbsent,    0},
};

// Only kSimModelDio32 is checked against this table; all three analog models share kAnalogPoints.
const MapPoint kDigitalPoints[] = {
    {true,  0,    kReadWrite, 0},     // Y0
    {true,  15,   kReadWrite, 0},     // Y17
    {true,  16,   kAbsent,    0},     // Y20
    {true,  1199, kAbsent,    0},
    {true,  1200, kReadOnly,  kMoving}, // X2260
    {true,  1215, kReadOnly,  kMoving}, // X2277
    {true,  1216, kAbsent,    0},
    {false, 1000, kAbsent,    0},     // no channel groups
    {false, 1295, kAbsent,    0},
    {false, 1296, kReadOnly,  0},     // status word
    {false, 1297, kReadWrite, 2},     // reply delay, ms
    {false, 1298, kReadWrite, 8},     // input filter
    {false, 1299, kReadWrite, 0},
    {false, 1300, kReadWrite, 0},
    {false, 1301, kReadWrite, 0x0101},
    {false, 1310, kReadWrite, 192},
    {false, 1314, kReadWrite, 8080},
    {false, 1319, kReadWrite, 8080},
    {false, 1320, kAbsent,    0},
    {false, 1330, kAbsent,    0},     // the analog status word
};
// clang-format on

void CheckPoint(std::uint16_t model, const MapPoint& p) {
    // Tags each failure with the model code and the element, for example "… D1297" or "… bit 15".
    const std::string where =
        std::to_string(model) + (p.bit ? " bit " : " D") + std::to_string(p.element);
    // A new station for each point, so an earlier point's write-back cannot change what this point
    // reads.
    SimStation s(1, model);
    const Bytes read = s.Handle(Read(p.bit ? 1 : 3, p.element, 1), 0);
    if (p.access == kAbsent) {
        // An absent element must give a three-byte exception reply: station 1, the read function
        // with 0x80 set, and exception code 2.
        EXPECT_EQ(read, (Bytes{1, static_cast<std::uint8_t>((p.bit ? 1 : 3) | 0x80), 2})) << where;
        return;
    }
    // A one-element bit read is station, function, byte count and one data byte; a one-word read
    // carries two data bytes.
    ASSERT_EQ(read.size(), p.bit ? 4u : 5u) << where;
    // The whole data byte is taken as the bit's value, so a single-bit reply must pack nothing but
    // that bit.
    const int value = p.bit ? read[3] : WordOf(read, 0);
    if (p.value != kMoving) {
        EXPECT_EQ(value, p.value) << where;
    }
    // Writing the value back changes nothing where it is allowed.
    const std::uint8_t on[1] = {static_cast<std::uint8_t>(value)};
    // Writes the value just read back to the element: one bit through function 15, one word
    // through function 16.
    const Bytes write =
        p.bit ? s.Handle(BuildWriteBitsRequest(1, p.element, 1, on), 0)
              : s.Handle(WriteWords(p.element, {static_cast<std::uint16_t>(value)}), 0);
    // Absent points have already returned, so only two cases reach this check: a read-write
    // element gets the six-byte echo of address and quantity, and a read-only element gets a
    // three-byte exception.
    EXPECT_EQ(write.size(), p.access == kReadWrite ? 6u : 3u) << where << " write";
}

TEST(SimStation, MapAndFactoryValuesAtTheBlockEdges) {
    for (std::uint16_t model : {kSimModelAi12, kSimModelAi24, kSimModelAio24})
        for (const MapPoint& p : kAnalogPoints)
            CheckPoint(model, p);
    for (const MapPoint& p : kDigitalPoints)
        CheckPoint(kSimModelDio32, p);
}

// Each element in one block at most, and a factory value for every element or none.
TEST(SimStation, MapBlocksDoNotOverlap) {
    for (const SimModel& m : SimModels()) {
        // Keyed on the space and the element, so a coil and a D register with the same number do
        // not count as a clash.
        std::set<std::pair<int, int>> seen;
        for (const SimBlock& b : SimRegisterMap(m.code)) {
            // A block holds no factory value, one value shared by all its elements, or exactly one
            // value per element.
            EXPECT_TRUE(b.values.size() <= 1 || b.values.size() == b.count) << b.name;
            for (int e = b.first; e < b.first + b.count; ++e)
                EXPECT_TRUE(seen.insert({static_cast<int>(b.space), e}).second)
                    << m.name << " element " << e << " twice";
        }
    }
}

TEST(SimStation, IdentifiesItsModel) {
    for (std::uint16_t model : {kSimModelAi12, kSimModelAi24, kSimModelAio24, kSimModelDio32}) {
        SimStation s(1, model);
        // D4094 and D4095 hold the model code and the firmware version; the reply is a three-byte
        // header plus four data bytes.
        const Bytes r = s.Handle(Read(3, 4094, 2), 0);
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(WordOf(r, 0), model);
        EXPECT_EQ(WordOf(r, 1), SimStation::kFirmwareVersion);
        // Writing the ident is refused with an exception, and the refusal leaves the status word
        // at 0.
        EXPECT_EQ(s.Handle(WriteWords(4094, {model}), 0).size(), 3u) << "read only";
        EXPECT_EQ(s.Status(), 0);
    }
    EXPECT_EQ(FindSimModel(std::string("KX-AIO24"))->code, kSimModelAio24);
    EXPECT_EQ(FindSimModel(std::string("KX-DIO32"))->code, kSimModelDio32);
    // A code no model uses finds nothing, and the register map for code 0 has no blocks.
    EXPECT_EQ(FindSimModel(203), nullptr);
    EXPECT_TRUE(SimRegisterMap(0).empty());
}

// A request the station must refuse, the exception code it must answer with, and a label for
// failure messages.
struct Refusal {
    const char* what;
    std::uint16_t model;
    Bytes request;
    int exception;
};

class SimStationRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(SimStationRefuses, WithTheRightException) {
    const Refusal& c = GetParam();
    SimStation s(1, c.model);
    const Bytes reply = s.Handle(c.request, 0);
    ASSERT_EQ(reply.size(), 3u) << c.what;
    // An exception reply echoes the request's function with 0x80 set.
    EXPECT_EQ(reply[1], c.request[1] | 0x80) << c.what;
    EXPECT_EQ(reply[2], c.exception) << c.what;
}

const std::uint8_t kOne[1] = {1};

// Code 1 is for functions the station does not serve, code 2 for unmapped, out-of-range or
// read-only elements, and code 3 for bad quantities; the raw function-16 request to D1000 declares
// one word but a byte count of 4.
INSTANTIATE_TEST_SUITE_P(
    Map, SimStationRefuses,
    ::testing::Values(
        Refusal{"D0 unmapped", kSimModelAi12, Read(3, 0, 1), 2},
        Refusal{"block runs past D1091", kSimModelAi12, Read(3, 1090, 3), 2},
        Refusal{"D1298 is digital only", kSimModelAi12, Read(3, 1298, 1), 2},
        Refusal{"D1330 is analog only", kSimModelDio32, Read(3, 1330, 1), 2},
        Refusal{"analog has no coils", kSimModelAi12, Read(1, 0, 1), 2},
        Refusal{"Y20 beyond the outputs", kSimModelDio32, Read(1, 16, 1), 2},
        Refusal{"status is read only", kSimModelAi12, WriteWords(1330, {1}), 2},
        Refusal{"samples are read only", kSimModelAi12, WriteWords(1064, {1}), 2},
        Refusal{"ident is read only", kSimModelDio32, WriteWords(4094, {1}), 2},
        Refusal{"inputs are read only", kSimModelDio32, BuildWriteBitsRequest(1, 1200, 1, kOne), 2},
        Refusal{"quantity 0", kSimModelAi12, Read(3, 1000, 0), 3},
        Refusal{"quantity 126", kSimModelAi12, Read(3, 1000, 126), 3},
        Refusal{"byte count mismatch", kSimModelAi12, Bytes{1, 16, 0x03, 0xE8, 0, 1, 4, 0, 1}, 3},
        Refusal{"function 5", kSimModelDio32, Bytes{1, 5, 0, 0, 0xFF, 0}, 1},
        Refusal{"function 4", kSimModelAi12, Read(4, 1000, 1), 1}));

TEST(SimStation, CommandRegistersRestoreAndSave) {
    SimStation s(1, kSimModelAi24);
    // Sets the modes of channels 1 to 3 and the reply delay away from their factory values of 1
    // and 2.
    s.Handle(WriteWords(1000, {3, 3, 3}), 0);
    s.Handle(WriteWords(1297, {9}), 0);
    EXPECT_EQ(s.Word(1000), 3);

    // Writing 0 to the factory reset register restores nothing.
    s.Handle(WriteWords(1299, {0}), 0);
    EXPECT_EQ(s.Word(1000), 3) << "0 restores nothing";
    s.Handle(WriteWords(1259, {7}), 0);
    s.Handle(WriteWords(1319, {502}), 0);
    // The status is set directly, so the test can check that a factory reset does not touch it.
    s.SetStatus(0x41);
    // Writing 1 restores the factory settings across groups and the network block: D1000 returns
    // to 1, D1297 to 2, D1259 to 2000 and D1319 to 8080.
    s.Handle(WriteWords(1299, {1}), 0);
    EXPECT_EQ(s.Word(1000), 1);
    EXPECT_EQ(s.Word(1297), 2);
    EXPECT_EQ(s.Word(1259), 2000);
    EXPECT_EQ(s.Word(1319), 8080);
    EXPECT_EQ(s.Status(), 0x41) << "the status is the module's, not a setting";
    EXPECT_EQ(s.FactoryResetCount(), 1);

    SimStation d(1, kSimModelDio32);
    const std::uint8_t y[2] = {1, 1};
    d.Handle(BuildWriteBitsRequest(1, 14, 2, y), 0);
    // Writes D1297 to D1299 in one request, with 1 going to the reset register; the reset still
    // clears Y17 (coil 15) and takes the filter back to 8 rather than 64.
    d.Handle(WriteWords(1297, {5, 64, 1}), 0); // delay, filter, and the reset in one request
    EXPECT_FALSE(d.Coil(15));
    EXPECT_EQ(d.Word(1298), 8);
    EXPECT_EQ(d.FactoryResetCount(), 1);

    const Bytes ok = s.Handle(WriteWords(1300, {1}), 0);
    // D1300 is 0x0514; the reply is station, function 16, that address, and a quantity of 1.
    EXPECT_EQ(ok, (Bytes{1, 16, 0x05, 0x14, 0, 1})) << "a write reply echoes address and quantity";
    // Only the write of 1 counts as a save; the write of 2 leaves the count at 1.
    s.Handle(WriteWords(1300, {2}), 0);
    EXPECT_EQ(s.SaveCount(), 1);
    // Both command registers read back 0 once they have been handled.
    const Bytes r = s.Handle(Read(3, 1299, 2), 0);
    EXPECT_EQ(WordOf(r, 0), 0);
    EXPECT_EQ(WordOf(r, 1), 0);
}

TEST(SimStation, SamplesAndInputsChangeSlowly) {
    SimStation a(1, kSimModelAi12);
    // Channel 6 is the mode register at 1000 + 5.
    a.Handle(WriteWords(1005, {0}), 0); // channel 6 off
    // 28 words from D1064 hold the averages at indices 0 to 11 and the current samples at 16 to
    // 27; the second read, at time 7000, must see different values.
    const Bytes t0 = a.Handle(Read(3, 1064, 28), 0);
    const Bytes t1 = a.Handle(Read(3, 1064, 28), 7000);
    EXPECT_NE(WordOf(t0, 0), WordOf(t1, 0));
    for (const Bytes* r : {&t0, &t1}) {
        EXPECT_EQ(WordOf(*r, 5), 0) << "a channel switched off reads 0";
        EXPECT_EQ(WordOf(*r, 16 + 5), 0);
        for (int c = 0; c < 12; ++c) {
            if (c == 5)
                continue;
            const auto avg = static_cast<std::int16_t>(WordOf(*r, c));
            EXPECT_GE(avg, 1250);
            EXPECT_LE(avg, 3750);
            // The current sample of each channel stays within 2 of that channel's average.
            EXPECT_LE(std::abs(static_cast<std::int16_t>(WordOf(*r, 16 + c)) - avg), 2);
        }
    }
    SimStation d(1, kSimModelDio32);
    const Bytes x0 = d.Handle(Read(1, 1200, 16), 0);
    const Bytes x1 = d.Handle(Read(1, 1200, 16), 2000);
    // At time 0 the low four inputs of each byte are on; by time 2000 the pattern has moved up one
    // place.
    EXPECT_EQ(x0, (Bytes{1, 1, 2, 0x0F, 0x0F}));
    EXPECT_EQ(x1, (Bytes{1, 1, 2, 0x1E, 0x1E}));
}

TEST(SimStation, OutputsReadBackAsWritten) {
    SimStation d(1, kSimModelDio32);
    // Turns on Y0, Y3 and Y17; packed low bit first, they read back as the bytes 0x09 and 0x80.
    const std::uint8_t y[16] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(d.Handle(BuildWriteBitsRequest(1, 0, 16, y), 0), (Bytes{1, 15, 0, 0, 0, 16}));
    EXPECT_EQ(d.Handle(Read(1, 0, 16), 0), (Bytes{1, 1, 2, 0x09, 0x80}));
    // On the digital model the status set here shows in D1296.
    d.SetStatus(3);
    EXPECT_EQ(d.Word(1296), 3);
}

} // namespace
