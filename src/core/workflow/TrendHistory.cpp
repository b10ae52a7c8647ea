/*
 * Keeps trend samples per station in a map keyed by station number. Add and AddMissing both go
 * through Append, which reads the station's current values into a reused buffer and restarts the
 * station's trend when its object, model or clock changed. It then appends one sample across the
 * parallel arrays. Old samples are dropped by advancing the start index and compacted away later.
 * Of hands out a station's samples, for reading only, while it has some.
 */
#include "workflow/TrendHistory.h"

#include "data/CQorDataBase.h"
#include "workflow/MonitorValues.h"
#include "workflow/StationTexts.h"

#include <algorithm>
#include <chrono>

namespace kel {

int StationTrend::ChannelOf(const std::string& name) const {
    const auto it = std::find(m_names.begin(), m_names.end(), name);
    return it == m_names.end() ? -1 : static_cast<int>(it - m_names.begin());
}

const std::string& StationTrend::Reason(std::size_t sample) const {
    static const std::string none;
    // Codes count from 1, so 0 marks a sample with values; a code past the list also yields the
    // shared empty string.
    const std::size_t code = m_missing[m_first + sample];
    return code == 0 || code > m_reasons.size() ? none : m_reasons[code - 1];
}

std::size_t StationTrend::FirstAtOrAfter(std::int64_t timeMs) const {
    const auto first = m_times.begin() + static_cast<std::ptrdiff_t>(m_first);
    // A binary search, valid because Append restarts a station whenever time runs backwards, which
    // keeps m_times ascending.
    return static_cast<std::size_t>(std::lower_bound(first, m_times.end(), timeMs) - first);
}

TrendHistory::TrendHistory(std::int64_t keepMs, std::size_t maxSamples)
    : m_keepMs(keepMs), m_maxSamples(std::max<std::size_t>(1, maxSamples)) {}

void TrendHistory::Add(const CQorDataBase* station, std::int64_t timeMs) {
    Append(station, timeMs, nullptr);
}

void TrendHistory::AddMissing(const CQorDataBase* station, std::int64_t timeMs,
                              const std::string& reason) {
    Append(station, timeMs, &reason);
}

void TrendHistory::Append(const CQorDataBase* station, std::int64_t timeMs,
                          const std::string* reason) {
    const bool missing = reason != nullptr;
    // Nothing is recorded when MonitorValuesInto fails, for a missing sample as well.
    if (!station || !MonitorValuesInto(station, m_values))
        return;
    // operator[] creates an empty trend for a new number; its null object makes it fresh below.
    StationTrend& t = m_stations[station->m_nStation];
    const bool fresh = t.m_object != station || t.m_model != station->m_nModel ||
                       (!t.m_times.empty() && timeMs < t.m_times.back());
    if (fresh) {
        // A station that has not answered since it started has nothing worth a plot yet.
        if (missing) {
            // This also removes the entry that operator[] has just created.
            m_stations.erase(station->m_nStation);
            return;
        }
        t = StationTrend();
        t.m_object = station;
        t.m_model = station->m_nModel;
        t.m_names = MonitorValueNames(station->m_nModel);
    }
    std::uint8_t code = 0;
    if (missing) {
        auto at = std::find(t.m_reasons.begin(), t.m_reasons.end(), *reason);
        if (at == t.m_reasons.end() && t.m_reasons.size() < 255)
            at = t.m_reasons.insert(at, *reason);
        // Past 255 distinct reasons the newest ones share the last slot's words.
        code = static_cast<std::uint8_t>(
            1 + std::min<std::size_t>(254, static_cast<std::size_t>(at - t.m_reasons.begin())));
    }
    t.m_times.push_back(timeMs);
    t.m_missing.push_back(code);
    t.m_status.push_back(missing ? 0 : StatusWordOf(station));
    if (missing)
        t.m_values.insert(t.m_values.end(), m_values.size(), 0);
    else
        t.m_values.insert(t.m_values.end(), m_values.begin(), m_values.end());
    ++t.m_added;

    // The newest sample is never dropped, since its own time lies within the span and the cap is
    // at least 1; with a cap of 4, the fifth sample moves m_first to 1.
    while (t.Size() > 0 && (t.Size() > m_maxSamples || t.Time(0) < timeMs - m_keepMs))
        ++t.m_first;
    // The arrays are compacted once the dropped prefix is as long as the kept part: with a cap of
    // 4, when m_first reaches 4 of 8 stored samples.
    if (t.m_first > 0 && t.m_first >= t.Size()) {
        const auto n = static_cast<std::ptrdiff_t>(t.m_first);
        t.m_times.erase(t.m_times.begin(), t.m_times.begin() + n);
        t.m_missing.erase(t.m_missing.begin(), t.m_missing.begin() + n);
        t.m_status.erase(t.m_status.begin(), t.m_status.begin() + n);
        // Values are stored as rows of m_names.size() ints, so n samples span n times that many.
        t.m_values.erase(t.m_values.begin(),
                         t.m_values.begin() + n * static_cast<std::ptrdiff_t>(t.m_names.size()));
        t.m_first = 0;
    }
}

const StationTrend* TrendHistory::Of(int station) const {
    const auto it = m_stations.find(station);
    // An entry without samples counts as none.
    return it == m_stations.end() || it->second.Size() == 0 ? nullptr : &it->second;
}

void TrendHistory::Forget(int station) {
    m_stations.erase(station);
}

void TrendHistory::Clear() {
    m_stations.clear();
}

std::int64_t TrendHistory::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace kel
