/*
 * Lists a station data object's configuration fields, plus its monitor fields when asked, as named
 * arrays of 16-bit values. It then compares each array with the simulated module at the place the
 * simulator's own register map gives for that name. StationFields chooses the analog or digital
 * layout from the object's dynamic class. ModuleDiffers looks up each field in SimRegisterMap for
 * the station's model, reads coils or words for the station's number, and names every element that
 * differs.
 */
#include "ModuleCheck.h"

#include "ModuleSimulator.h"
#include "SimRegisterMap.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"

#include <cstdio>

namespace kel {
namespace test {

namespace {

// Each element is cast to 16 bits, so a signed -1 becomes 0xFFFF.
template <typename T, std::size_t N> std::vector<std::uint16_t> Words(const T (&values)[N]) {
    std::vector<std::uint16_t> words;
    for (const T& v : values)
        words.push_back(static_cast<std::uint16_t>(v));
    return words;
}

void AddAnalog(const CKelADData& a, bool monitor, std::vector<StationField>& fields) {
    // Each group adds four fields named with the group index, for example "m_group[0].mode".
    for (int g = 0; g < CKelADData::kGroups; ++g) {
        const std::string group = "m_group[" + std::to_string(g) + "].";
        fields.push_back({group + "mode", Words(a.m_group[g].mode)});
        fields.push_back({group + "avgCount", Words(a.m_group[g].avgCount)});
        fields.push_back({group + "zeroValue", Words(a.m_group[g].zeroValue)});
        fields.push_back({group + "digitalMax", Words(a.m_group[g].digitalMax)});
    }
    fields.push_back({"m_net", Words(a.m_net.words)});
    fields.push_back({"m_replyDelay", {a.m_replyDelay}});
    // Without monitor, only the fields a download writes are listed.
    if (!monitor)
        return;
    fields.push_back({"m_mainAvg", Words(a.m_mainAvg)});
    fields.push_back({"m_mainCur", Words(a.m_mainCur)});
    fields.push_back({"m_extAvg", Words(a.m_extAvg)});
    fields.push_back({"m_extCur", Words(a.m_extCur)});
    // The output values read back come from where the output group keeps them.
    fields.push_back({"m_group[2].avgCount", Words(a.m_extOut)});
    fields.push_back({"m_status", {a.m_status}});
}

void AddDigital(const CKelIOData& d, bool monitor, std::vector<StationField>& fields) {
    fields.push_back({"m_yConfig", Words(d.m_yConfig)});
    fields.push_back({"m_net", Words(d.m_net.words)});
    fields.push_back({"m_replyDelay", {d.m_replyDelay}});
    fields.push_back({"m_filter", {d.m_filter}});
    if (!monitor)
        return;
    fields.push_back({"m_xState", Words(d.m_xState)});
    // The outputs as the module reports them are the outputs' own bits.
    fields.push_back({"m_yConfig", Words(d.m_yState)});
    fields.push_back({"m_status", {d.m_status}});
}

} // namespace

std::vector<StationField> StationFields(const CQorDataBase& station, bool monitor) {
    std::vector<StationField> fields;
    // An object of neither class leaves fields empty, which ModuleDiffers reports as a missing
    // register map.
    if (const auto* a = dynamic_cast<const CKelADData*>(&station))
        AddAnalog(*a, monitor, fields);
    else if (const auto* d = dynamic_cast<const CKelIOData*>(&station))
        AddDigital(*d, monitor, fields);
    return fields;
}

std::vector<std::string> ModuleDiffers(ModuleSimulator& sim, CQorDataBase* station, bool monitor) {
    std::vector<std::string> diffs;
    const int num = station->m_nStation;
    const std::vector<SimBlock> map = SimRegisterMap(station->m_nModel);
    const std::vector<StationField> fields = StationFields(*station, monitor);
    // In either case the result is one message naming the model, and nothing is compared.
    if (map.empty() || fields.empty())
        return {"model " + std::to_string(station->m_nModel) + ": no register map"};
    char name[16];
    for (const StationField& f : fields) {
        const SimBlock* b = FindSimBlock(map, f.name);
        // A field whose block is missing, or whose size differs from the block's count, cannot be
        // compared element by element, so it is reported once.
        if (!b || b->count != static_cast<int>(f.values.size())) {
            diffs.push_back(f.name + ": no place");
            continue;
        }
        for (int i = 0; i < b->count; ++i) {
            const int element = b->first + i;
            if (b->space == SimSpace::kBit) {
                // A coil matches when its state equals whether the field value is nonzero.
                if (sim.Coil(num, element) == (f.values[i] != 0))
                    continue;
                // The read-only bits are the inputs (X), the others the outputs (Y).
                std::snprintf(name, sizeof name, "%c%o", b->access == kSimRead ? 'X' : 'Y',
                              static_cast<unsigned>(element));
                // Elements are printed in octal, so output element 9 is reported as "Y11".
                diffs.push_back(name);
            } else if (sim.Word(num, element) != f.values[i]) {
                // Registers are named in decimal, so element 1017 gives "D1017".
                diffs.push_back("D" + std::to_string(element));
            }
        }
    }
    return diffs;
}

} // namespace test
} // namespace kel
