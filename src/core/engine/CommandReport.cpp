/*
 * Builds a station object's key and copies a successful read step's bits or words into the
 * station.
 */
#include "engine/CommandReport.h"

#include "data/CQorDataBase.h"

namespace kel {

StationKey KeyOf(const CQorDataBase* station) {
    if (!station)
        return {};
    return StationKey{station->m_nStation, station->Generation()};
}

void ApplyReadValues(CQorDataBase& station, const CommandReport& report) {
    if (report.failed)
        return;
    const auto step = static_cast<std::uint16_t>(report.step);
    // With readBits set but no bits, any words are put instead.
    if (report.readBits && !report.bits.empty())
        station.PutReadBits(step, report.bits.data());
    else if (!report.words.empty())
        station.PutReadWords(step, report.words.data());
}

} // namespace kel
