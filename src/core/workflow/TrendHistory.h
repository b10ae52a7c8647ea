#pragma once
// The monitored values of every station over the last minutes, for the trend: one sample per
// monitor pass, with its time, holding every value the station's model shows (named as
// MonitorValueNames names them).
//
//   TrendHistory history;                   // the last hour, at most 20,000 samples each
//   history.Add(station, NowMs());          // after each pass of a monitored station
//   history.AddMissing(station, NowMs(), reason);   // after a pass that failed
//   if (const StationTrend* t = history.Of(3)) ... t->Time(i), t->Value(i, channel) ...
//
// Samples older than the kept span, counted back from a station's newest one, are dropped, and
// so are the oldest beyond the cap: hours of monitoring keep the memory of the last hour (a station
// read alone, about five passes a second, fills the cap in a little over an hour).
// A station whose data object or model changed (a new station under that number) starts afresh.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kel {

class CQorDataBase;

class StationTrend {
public:
    std::uint16_t Model() const { return m_model; }
    // The data object the samples were read into; for comparison only (it may be gone).
    const CQorDataBase* Object() const { return m_object; }
    // The channels, in the order of the values of a sample.
    const std::vector<std::string>& Names() const { return m_names; }
    // The channel's index in Names(), or -1.
    int ChannelOf(const std::string& name) const;

    std::size_t Size() const { return m_times.size() - m_first; }
    // Milliseconds since the epoch.
    std::int64_t Time(std::size_t sample) const { return m_times[m_first + sample]; }
    int Value(std::size_t sample, std::size_t channel) const { return Row(sample)[channel]; }
    // A sample's values side by side, in the order of Names(): for those that read them all.
    const int* Row(std::size_t sample) const {
        return m_values.data() + (m_first + sample) * m_names.size();
    }
    // The station did not answer at this sample's time: it has no values, and a plot leaves a
    // gap there rather than joining the samples around it.
    bool Missing(std::size_t sample) const { return m_missing[m_first + sample] != 0; }
    // Why the station did not answer (empty for a sample with values).
    const std::string& Reason(std::size_t sample) const;
    // The status word the pass read (0 for a missing sample).
    std::uint16_t Status(std::size_t sample) const { return m_status[m_first + sample]; }
    // The first sample at or after timeMs (Size() when none).
    std::size_t FirstAtOrAfter(std::int64_t timeMs) const;
    // How many samples were ever added since the station started afresh: a view redraws only
    // when this moved.
    std::uint64_t Added() const { return m_added; }

private:
    friend class TrendHistory;
    const CQorDataBase* m_object = nullptr; // compared only, never used
    std::uint16_t m_model = 0;
    std::vector<std::string> m_names;
    // Plain arrays, read at the speed of memory by a plot of an hour; the oldest samples are
    // dropped by moving m_first on, and the arrays are compacted once the dropped part is as
    // large as the kept one (each sample is moved about once).
    std::size_t m_first = 0;
    std::vector<std::int64_t> m_times;
    std::vector<int> m_values; // rows of Names().size() values
    // 0 for a sample with values, else 1 + the index of its reason in m_reasons: a line that fails
    // for hours fails for a handful of reasons, kept once each.
    std::vector<std::uint8_t> m_missing;
    std::vector<std::uint16_t> m_status;
    std::vector<std::string> m_reasons;
    std::uint64_t m_added = 0;
};

class TrendHistory {
public:
    static constexpr std::int64_t kDefaultKeepMs = 60 * 60 * 1000;
    static constexpr std::size_t kDefaultMaxSamples = 20000;

    explicit TrendHistory(std::int64_t keepMs = kDefaultKeepMs,
                          std::size_t maxSamples = kDefaultMaxSamples);

    // Adds the station's values as its last pass left them, at timeMs (ms since the epoch). A time
    // before the station's newest sample (the clock was set back) starts the station afresh, so
    // the samples stay in time order.
    void Add(const CQorDataBase* station, std::int64_t timeMs);
    // A pass of the station that failed at timeMs, and why: a sample without values.
    void AddMissing(const CQorDataBase* station, std::int64_t timeMs,
                    const std::string& reason = std::string());
    // The station's samples, or null when it has none.
    const StationTrend* Of(int station) const;
    void Forget(int station);
    void Clear();
    std::int64_t KeepMs() const { return m_keepMs; }

    static std::int64_t NowMs();

private:
    void Append(const CQorDataBase* station, std::int64_t timeMs, const std::string* reason);

    std::int64_t m_keepMs;
    std::size_t m_maxSamples;
    std::map<int, StationTrend> m_stations;
    std::vector<int> m_values; // a pass's values, reused
};

} // namespace kel
