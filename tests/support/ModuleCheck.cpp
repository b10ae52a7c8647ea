#include "ModuleCheck.h"

#include "ModuleSimulator.h"
#include "data/CQorDataBase.h"

#include <cstdio>

namespace kel {
namespace test {

std::vector<std::string> ModuleDiffers(ModuleSimulator& sim, CQorDataBase* station) {
    std::vector<std::string> diffs;
    const int num = station->m_nStation;
    char name[16];
    for (std::uint16_t step = kStepDownload1; step <= kStepDownload5; ++step) {
        std::uint16_t words[256] = {};
        std::uint8_t bits[256] = {};
        std::uint16_t start = 0;
        if (station->m_nModel == kModelDio32 && step == kStepDownload1) {
            const int n = station->GetWriteBits(step, bits, start);
            for (int i = 0; i < n; ++i) {
                if (sim.Coil(num, start + i) == (bits[i] != 0))
                    continue;
                std::snprintf(name, sizeof name, "Y%o", static_cast<unsigned>(start + i));
                diffs.push_back(name);
            }
            continue;
        }
        const int n = station->GetWriteWords(step, words, start);
        for (int i = 0; i < n; ++i)
            if (sim.Word(num, start + i) != words[i])
                diffs.push_back("D" + std::to_string(start + i));
    }
    return diffs;
}

} // namespace test
} // namespace kel
