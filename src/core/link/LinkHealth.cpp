/*
 * Keeps counters for each (port, station) pair under one mutex. OnTransaction updates an entry
 * from every attempt that is not a probe. Of copies the entry out and works out the recent and
 * median figures when it is read. Every update or reset bumps a generation number that views
 * compare.
 */
#include "link/LinkHealth.h"

#include "link/LinkResult.h"

#include <algorithm>
#include <vector>

namespace kel {

void LinkHealth::OnTransaction(const LinkTransaction& t) {
    // A scan's probe of an empty station number is no failure of the link, and a probe that
    // finds a module says nothing of how it fares in use: neither counts, nor makes a row.
    if (t.probe)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first attempt to a station creates its entry. Until then, Of answers with zero counts.
    Entry& e = m_entries[{t.port, t.station}];
    StationHealth& h = e.health;
    ++h.transactions;
    const bool failed = t.result != MB_OK;
    h.noiseBytes += static_cast<long>(t.noise.size());
    h.foreignFrames += static_cast<long>(t.foreign.size());
    if (failed) {
        // The echo fault is checked first because such an attempt also carries MB_ERR_NO_REPLY and
        // would otherwise count as a time-out.
        if (t.echoFault)
            ++h.lineFaults;
        else if (t.result == MB_ERR_NO_REPLY)
            ++h.timeouts;
        else if (t.result == MB_ERR_CHECKSUM || t.result == MB_ERR_FRAME)
            ++h.checksums;
        else if (IsDeviceException(t.result))
            ++h.exceptions;
        else
            ++h.others;
        h.lastFailureMs = t.timeMs;
    }
    h.lastFailed = failed;
    // Only attempts that got a reply enter the response window; -1 marks none.
    if (t.responseMs >= 0) {
        h.lastResponseMs = t.responseMs;
        e.responses.push_back(t.responseMs);
        // Keeps the newest kResponseWindow replies and drops the oldest.
        if (e.responses.size() > static_cast<std::size_t>(kResponseWindow))
            e.responses.pop_front();
    }
    e.recent.push_back(failed);
    if (e.recent.size() > static_cast<std::size_t>(kRecent))
        e.recent.pop_front();
    ++m_generation;
}

StationHealth LinkHealth::Of(int port, int station) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find({port, station});
    if (it == m_entries.end())
        return {};
    StationHealth h = it->second.health;
    // The recent figures are counted from the failure window at read time, not stored.
    h.recentAttempts = static_cast<int>(it->second.recent.size());
    h.recentFailures =
        static_cast<int>(std::count(it->second.recent.begin(), it->second.recent.end(), true));
    if (!it->second.responses.empty()) {
        std::vector<double> sorted(it->second.responses.begin(), it->second.responses.end());
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        // Odd count: the middle value, sorted[50] of 101. Even count: the mean of the two middle
        // values, so {2,3,5,9} gives (3+5)/2 = 4.
        h.medianResponseMs = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    return h;
}

void LinkHealth::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    // Bumped even when nothing was recorded, so any view redraws after a reset.
    ++m_generation;
}

std::uint64_t LinkHealth::Generation() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

} // namespace kel
