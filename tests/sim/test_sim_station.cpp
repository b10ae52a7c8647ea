// The simulated module's register map, on its own (no line).

#include "SimStation.h"

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "link/ModbusFrame.h"

#include <gtest/gtest.h>

using namespace kel;

namespace {

Bytes Read(int fn, int addr, int q) {
    return BuildReadRequest(1, static_cast<std::uint8_t>(fn), addr, q);
}

Bytes WriteWords(int addr, std::vector<std::uint16_t> v) {
    return BuildWriteWordsRequest(1, addr, static_cast<int>(v.size()), v.data());
}

std::uint16_t WordOf(const Bytes& reply, int i) {
    return static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]);
}

TEST(SimStation, FactoryValuesAreThoseOfANewStationDataObject) {
    for (std::uint16_t model : {kModelAi12, kModelAi24, kModelAio24, kModelDio32}) {
        SimStation s(1, model);
        auto data = CreateStationData(model);
        for (std::uint16_t step = 1; step < 32; ++step) {
            std::uint16_t words[kStepBufferWords] = {};
            std::uint16_t start = 0;
            const int n = data->GetWriteWords(step, words, start);
            if (step == kStepFactoryReset || step == kStepSave)
                continue; // command registers read 0
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(s.Word(start + i), words[i]) << model << " D" << start + i;
        }
        EXPECT_EQ(s.Word(4094), model);
        EXPECT_EQ(s.Word(4095), SimStation::kFirmwareVersion);
        EXPECT_EQ(s.Status(), 0);
    }
    SimStation a(1, kModelAio24);
    EXPECT_EQ(a.Word(1000), 1);    // channel mode voltage
    EXPECT_EQ(a.Word(1012), 0);    // a gap word
    EXPECT_EQ(a.Word(1248), 2000); // output full scale
    EXPECT_EQ(a.Word(1301), 0x0101);
    EXPECT_EQ(a.Word(1297), 2);
    SimStation d(1, kModelDio32);
    EXPECT_EQ(d.Word(1298), 8);
}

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
    EXPECT_EQ(reply[1], c.request[1] | 0x80) << c.what;
    EXPECT_EQ(reply[2], c.exception) << c.what;
}

const std::uint8_t kOne[1] = {1};

INSTANTIATE_TEST_SUITE_P(
    Map, SimStationRefuses,
    ::testing::Values(
        Refusal{"D0 unmapped", kModelAi12, Read(3, 0, 1), 2},
        Refusal{"block runs past D1091", kModelAi12, Read(3, 1090, 3), 2},
        Refusal{"D1298 is digital only", kModelAi12, Read(3, 1298, 1), 2},
        Refusal{"D1330 is analog only", kModelDio32, Read(3, 1330, 1), 2},
        Refusal{"analog has no coils", kModelAi12, Read(1, 0, 1), 2},
        Refusal{"Y20 beyond the outputs", kModelDio32, Read(1, 16, 1), 2},
        Refusal{"status is read only", kModelAi12, WriteWords(1330, {1}), 2},
        Refusal{"samples are read only", kModelAi12, WriteWords(1064, {1}), 2},
        Refusal{"ident is read only", kModelDio32, WriteWords(4094, {1}), 2},
        Refusal{"inputs are read only", kModelDio32, BuildWriteBitsRequest(1, 1200, 1, kOne), 2},
        Refusal{"quantity 0", kModelAi12, Read(3, 1000, 0), 3},
        Refusal{"quantity 126", kModelAi12, Read(3, 1000, 126), 3},
        Refusal{"byte count mismatch", kModelAi12, Bytes{1, 16, 0x03, 0xE8, 0, 1, 4, 0, 1}, 3},
        Refusal{"function 5", kModelDio32, Bytes{1, 5, 0, 0, 0xFF, 0}, 1},
        Refusal{"function 4", kModelAi12, Read(4, 1000, 1), 1}));

TEST(SimStation, CommandRegistersRestoreAndSave) {
    SimStation s(1, kModelAi24);
    s.Handle(WriteWords(1000, {3, 3, 3}), 0);
    s.Handle(WriteWords(1297, {9}), 0);
    EXPECT_EQ(s.Word(1000), 3);

    s.Handle(WriteWords(1299, {0}), 0);
    EXPECT_EQ(s.Word(1000), 3) << "0 restores nothing";
    s.Handle(WriteWords(1299, {1}), 0);
    EXPECT_EQ(s.Word(1000), 1);
    EXPECT_EQ(s.Word(1297), 2);
    EXPECT_EQ(s.FactoryResetCount(), 1);

    const Bytes ok = s.Handle(WriteWords(1300, {1}), 0);
    EXPECT_EQ(ok, (Bytes{1, 16, 0x05, 0x14, 0, 1})) << "a write reply echoes address and quantity";
    s.Handle(WriteWords(1300, {2}), 0);
    EXPECT_EQ(s.SaveCount(), 1);
    const Bytes r = s.Handle(Read(3, 1299, 2), 0);
    EXPECT_EQ(WordOf(r, 0), 0);
    EXPECT_EQ(WordOf(r, 1), 0);
}

TEST(SimStation, SamplesAndInputsChangeSlowly) {
    SimStation a(1, kModelAi12);
    a.Handle(WriteWords(1005, {0}), 0); // channel 6 off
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
            EXPECT_LE(std::abs(static_cast<std::int16_t>(WordOf(*r, 16 + c)) - avg), 2);
        }
    }
    SimStation d(1, kModelDio32);
    const Bytes x0 = d.Handle(Read(1, 1200, 16), 0);
    const Bytes x1 = d.Handle(Read(1, 1200, 16), 2000);
    EXPECT_EQ(x0, (Bytes{1, 1, 2, 0x0F, 0x0F}));
    EXPECT_EQ(x1, (Bytes{1, 1, 2, 0x1E, 0x1E}));
}

TEST(SimStation, OutputsReadBackAsWritten) {
    SimStation d(1, kModelDio32);
    const std::uint8_t y[16] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(d.Handle(BuildWriteBitsRequest(1, 0, 16, y), 0), (Bytes{1, 15, 0, 0, 0, 16}));
    EXPECT_EQ(d.Handle(Read(1, 0, 16), 0), (Bytes{1, 1, 2, 0x09, 0x80}));
    d.SetStatus(3);
    EXPECT_EQ(d.Word(1296), 3);
}

} // namespace
