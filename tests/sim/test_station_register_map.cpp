// The station data objects against the modules' own register map (the simulator's): each step
// operation must move every field to and from the registers where the module keeps it. Without a
// line: the requests go straight to the simulated station, the way the command worker would send
// them, bits for the digital model's outputs and inputs, words for everything else.

#include "ModuleCheck.h"
#include "ModuleSimulator.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "link/ModbusFrame.h"

#include <gtest/gtest.h>

using namespace kel;

namespace {

constexpr int kStation = 1;
const std::uint16_t kModels[] = {kModelAi12, kModelAi24, kModelAio24, kModelDio32};

Bytes Send(ModuleSimulator& sim, const Bytes& request) {
    Bytes reply;
    sim.WithStation(kStation, [&](SimStation& s) { reply = s.Handle(request, 0); });
    return reply;
}

bool Refused(const Bytes& reply) {
    return reply.size() < 3 || (reply[1] & 0x80) != 0;
}

void WriteStep(ModuleSimulator& sim, CQorDataBase& station, std::uint16_t step) {
    std::uint16_t words[kStepBufferWords] = {};
    std::uint8_t bits[kStepBufferWords] = {};
    std::uint16_t start = 0;
    if (const int n = station.GetWriteBits(step, bits, start); n > 0) {
        EXPECT_FALSE(Refused(Send(sim, BuildWriteBitsRequest(kStation, start, n, bits))))
            << "step " << step << " bits from " << start;
    }
    if (const int n = station.GetWriteWords(step, words, start); n > 0) {
        EXPECT_FALSE(Refused(Send(sim, BuildWriteWordsRequest(kStation, start, n, words))))
            << "step " << step << " D" << start;
    }
}

void ReadStep(ModuleSimulator& sim, CQorDataBase& station, std::uint16_t step) {
    std::uint16_t start = 0;
    int count = 0;
    station.GetReadBlock(step, start, count);
    if (count == 0)
        return;
    // The digital model reads its outputs (33, 40) and inputs (39) as bits.
    const bool bits = station.m_nModel == kModelDio32 &&
                      (step == kStepUpload1 || step == kStepMonitor1 || step == kStepMonitor2);
    const Bytes reply = Send(sim, BuildReadRequest(kStation, bits ? 1 : 3, start, count));
    ASSERT_FALSE(Refused(reply)) << "step " << step << " from " << start << " count " << count;
    if (bits) {
        std::uint8_t b[kStepBufferWords] = {};
        UnpackBits(reply, count, b);
        station.PutReadBits(step, b);
    } else {
        std::uint16_t w[kStepBufferWords] = {};
        UnpackWords(reply, count, w);
        station.PutReadWords(step, w);
    }
}

// A station whose configuration fields all differ from the factory values and from each other,
// so that a field written one place off shows.
std::unique_ptr<CQorDataBase> Configured(std::uint16_t model) {
    auto station = CreateStationData(model);
    station->m_nModel = model;
    const auto fillNet = [](NetSettings& net) {
        for (int i = 0; i < NetSettings::kWords; ++i)
            net.words[i] = static_cast<std::uint16_t>(3000 + i);
    };
    if (auto* a = dynamic_cast<CKelADData*>(station.get())) {
        for (int g = 0; g < CKelADData::kGroups; ++g) {
            for (int c = 0; c < 12; ++c) {
                const int base = 1000 + 64 * g + c;
                a->m_group[g].mode[c] = static_cast<std::int16_t>(base);
                a->m_group[g].avgCount[c] = static_cast<std::int16_t>(base + 16);
                a->m_group[g].zeroValue[c] = static_cast<std::int16_t>(-base);
                a->m_group[g].digitalMax[c] = static_cast<std::int16_t>(base + 32);
            }
        }
        a->m_replyDelay = 77;
        fillNet(a->m_net);
    }
    if (auto* d = dynamic_cast<CKelIOData*>(station.get())) {
        for (int i = 0; i < CKelIOData::kPoints; ++i)
            d->m_yConfig[i] = (0xB2C5u >> i) & 1 ? static_cast<std::uint16_t>(i % 3 + 1) : 0;
        d->m_replyDelay = 9;
        d->m_filter = 32;
        fillNet(d->m_net);
    }
    return station;
}

TEST(StationRegisterMap, ADownloadPutsEveryFieldWhereTheModuleKeepsIt) {
    for (std::uint16_t model : kModels) {
        SCOPED_TRACE(model);
        ModuleSimulator sim;
        ASSERT_TRUE(sim.AddStation(kStation, model));
        auto station = Configured(model);
        EXPECT_FALSE(test::ModuleDiffers(sim, station.get()).empty());
        for (std::uint16_t step = kStepDownload1; step <= kStepDownload5; ++step)
            WriteStep(sim, *station, step);
        EXPECT_EQ(test::ModuleDiffers(sim, station.get()), std::vector<std::string>{});

        // The save and the factory reset reach the module's command registers.
        WriteStep(sim, *station, kStepSave);
        EXPECT_EQ(sim.SaveCount(kStation), 1);
        station->m_nFactoryReset = 1;
        WriteStep(sim, *station, kStepFactoryReset);
        auto fresh = CreateStationData(model);
        fresh->m_nModel = model;
        EXPECT_EQ(test::ModuleDiffers(sim, fresh.get()), std::vector<std::string>{});
    }
}

TEST(StationRegisterMap, UploadAndMonitorReadEveryFieldWhereTheModuleKeepsIt) {
    for (std::uint16_t model : kModels) {
        SCOPED_TRACE(model);
        ModuleSimulator sim;
        ASSERT_TRUE(sim.AddStation(kStation, model));
        // Every setting of the module a value of its own: its address, with a high bit set.
        sim.WithStation(kStation, [&](SimStation& s) {
            for (const SimBlock& b : SimRegisterMap(model)) {
                if (b.access != kSimReadWrite)
                    continue;
                for (int e = b.first; e < b.first + b.count; ++e) {
                    if (b.space == SimSpace::kWord)
                        s.SetWord(e, static_cast<std::uint16_t>(0x4000 + e));
                    else
                        s.SetCoil(e, e % 3 == 1);
                }
            }
            s.SetStatus(0x41);
        });
        auto station = CreateStationData(model);
        station->m_nModel = model;
        EXPECT_FALSE(test::ModuleDiffers(sim, station.get(), true).empty());
        for (std::uint16_t step :
             {kStepUpload1, kStepUpload2, kStepUpload3, kStepUpload4, kStepUpload5, kStepMonitor1,
              kStepMonitor2, kStepMonitor3, kStepMonitor4})
            ReadStep(sim, *station, step);
        EXPECT_EQ(test::ModuleDiffers(sim, station.get(), true), std::vector<std::string>{});
    }
}

} // namespace
