#include "workflow/TrendHistory.h"

#include "data/CQorDataBase.h"
#include "workflow/MonitorValues.h"

#include <algorithm>
#include <chrono>

namespace kel {

int StationTrend::ChannelOf(const std::string& name) const {
    const auto it = std::find(m_names.begin(), m_names.end(), name);
    return it == m_names.end() ? -1 : static_cast<int>(it - m_names.begin());
}

std::size_t StationTrend::FirstAtOrAfter(std::int64_t timeMs) const {
    return static_cast<std::size_t>(std::lower_bound(m_times.begin(), m_times.end(), timeMs) -
                                    m_times.begin());
}

TrendHistory::TrendHistory(std::int64_t keepMs, std::size_t maxSamples)
    : m_keepMs(keepMs), m_maxSamples(std::max<std::size_t>(1, maxSamples)) {}

void TrendHistory::Add(const CQorDataBase* station, std::int64_t timeMs) {
    Append(station, timeMs, false);
}

void TrendHistory::AddMissing(const CQorDataBase* station, std::int64_t timeMs) {
    Append(station, timeMs, true);
}

void TrendHistory::Append(const CQorDataBase* station, std::int64_t timeMs, bool missing) {
    if (!station)
        return;
    const std::vector<MonitorValue> values = MonitorValuesOf(station);
    if (values.empty())
        return;
    StationTrend& t = m_stations[station->m_nStation];
    const bool fresh = t.m_object != station || t.m_model != station->m_nModel ||
                       (!t.m_times.empty() && timeMs < t.m_times.back());
    if (fresh) {
        // A station that has not answered since it started has nothing worth a plot yet.
        if (missing) {
            m_stations.erase(station->m_nStation);
            return;
        }
        t = StationTrend();
        t.m_object = station;
        t.m_model = station->m_nModel;
        for (const MonitorValue& v : values)
            t.m_names.push_back(v.name);
    }
    t.m_times.push_back(timeMs);
    t.m_missing.push_back(missing ? 1 : 0);
    for (const MonitorValue& v : values)
        t.m_values.push_back(missing ? 0 : v.value);
    ++t.m_added;

    const std::size_t width = t.m_names.size();
    std::size_t drop = 0;
    while (drop < t.m_times.size() &&
           (t.m_times.size() - drop > m_maxSamples || t.m_times[drop] < timeMs - m_keepMs))
        ++drop;
    if (drop > 0) {
        const auto n = static_cast<std::ptrdiff_t>(drop);
        t.m_times.erase(t.m_times.begin(), t.m_times.begin() + n);
        t.m_missing.erase(t.m_missing.begin(), t.m_missing.begin() + n);
        t.m_values.erase(t.m_values.begin(),
                         t.m_values.begin() + static_cast<std::ptrdiff_t>(drop * width));
    }
}

const StationTrend* TrendHistory::Of(int station) const {
    const auto it = m_stations.find(station);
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
