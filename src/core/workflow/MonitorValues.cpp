/*
 * Lists a model's monitored values in one fixed order through ForEachValue, which serves three
 * uses: the names alone, name-value pairs from a station, and the values alone. Names are built
 * only when a caller invokes the callable it is handed. A station's data type is found by
 * dynamic_cast to the AD or IO data class, and its model picks the layout.
 */
#include "workflow/MonitorValues.h"

#include "data/CKelADData.h"
#include "data/CKelIOData.h"

#include <cstdio>

namespace kel {

namespace {

std::string Octal(char prefix, int n) {
    char text[16];
    // Shows the number in octal: 8 gives "X10" and 15 gives "X17".
    std::snprintf(text, sizeof text, "%c%o", prefix, static_cast<unsigned>(n));
    return text;
}

// Calls add(nameOf, value) for each value of the model, where nameOf() makes the value's name:
// callers that want the values alone never build the names. The values come from `ad` or `io`
// when given, else 0.
template <typename Add>
void ForEachValue(std::uint16_t model, const CKelADData* ad, const CKelIOData* io, Add add) {
    // A DIO32 gives all its X points, then all its Y points.
    if (model == kModelDio32) {
        for (int i = 0; i < CKelIOData::kPoints; ++i)
            add([i] { return Octal('X', i); }, io ? io->m_xState[i] : 0);
        for (int i = 0; i < CKelIOData::kPoints; ++i)
            add([i] { return Octal('Y', i); }, io ? io->m_yState[i] : 0);
        return;
    }
    // AI24 has 24 inputs and every other model 12. Inputs 12 and up read the extension arrays at
    // ch % 12, so ch 13 reads index 1 and is named CH14.
    const int inputs = model == kModelAi24 ? 24 : 12;
    for (int ch = 0; ch < inputs; ++ch) {
        const int i = ch % 12;
        const bool ext = ch >= 12;
        add([ch] { return "CH" + std::to_string(ch + 1) + ".avg"; },
            ad ? (ext ? ad->m_extAvg[i] : ad->m_mainAvg[i]) : 0);
        add([ch] { return "CH" + std::to_string(ch + 1) + ".cur"; },
            ad ? (ext ? ad->m_extCur[i] : ad->m_mainCur[i]) : 0);
    }
    // AIO24 has 12 inputs, giving 24 values, and then 12 outputs, for 36 values in all.
    if (model == kModelAio24)
        for (int i = 0; i < 12; ++i)
            add([i] { return "OUT" + std::to_string(i + 1); }, ad ? ad->m_extOut[i] : 0);
}

} // namespace

std::vector<std::string> MonitorValueNames(std::uint16_t model) {
    std::vector<std::string> names;
    // Models outside these four give no names, instead of the 12-input layout ForEachValue would
    // otherwise use.
    if (model != kModelDio32 && model != kModelAi12 && model != kModelAi24 && model != kModelAio24)
        return names;
    ForEachValue(model, nullptr, nullptr,
                 [&](const auto& nameOf, int) { names.push_back(nameOf()); });
    return names;
}

std::vector<MonitorValue> MonitorValuesOf(const CQorDataBase* station) {
    std::vector<MonitorValue> values;
    // The data class decides where the values come from; a station that is neither class gives no
    // values.
    const auto* ad = dynamic_cast<const CKelADData*>(station);
    const auto* io = dynamic_cast<const CKelIOData*>(station);
    if (!ad && !io)
        return values;
    ForEachValue(station->m_nModel, ad, io, [&](const auto& nameOf, int value) {
        values.push_back({nameOf(), value});
    });
    return values;
}

bool MonitorValuesInto(const CQorDataBase* station, std::vector<int>& values) {
    // Cleared first, so a false result leaves it empty; its capacity is kept for the next pass.
    values.clear();
    const auto* ad = dynamic_cast<const CKelADData*>(station);
    const auto* io = dynamic_cast<const CKelIOData*>(station);
    if (!ad && !io)
        return false;
    ForEachValue(station->m_nModel, ad, io,
                 [&](const auto&, int value) { values.push_back(value); });
    // The result is also false when the model produced no values.
    return !values.empty();
}

} // namespace kel
