#pragma once
// Link health per station, counted from the link's tap: how many attempts went to a station, how
// many failed and why, how fast it answers, and when it last failed. The program shows it beside
// each station so a flaky one is seen at a glance, before it stops answering altogether.
//
//   LinkHealth health;
//   link.AddObserver(&health);          // counts from then on, on the calling thread
//   health.Of(port, station).failures   // any thread
//
// Probes (LinkTransaction::probe, the bus scan's) are not counted: a station is never seen
// through them alone.
//
// Thread-safe: the link's threads count, the user interface reads. Reset starts every count anew.

#include "link/LinkObserver.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace kel {

struct StationHealth {
    long transactions = 0; // attempts on the line (a retried call counts each attempt)
    long timeouts = 0;     // no reply in time (and failed writes)
    long checksums = 0;    // damaged replies: checksum or ASCII framing
    long exceptions = 0;   // the station refused the request
    long others = 0;       // anything else (a port that is not open, a bad argument)
    long lineFaults = 0;   // the adapter's echo was missing or differed
    // Not failures, but signs of a line in need of care: stray bytes before replies (an unbiased
    // line) and frames of another station or late replies, dropped.
    long noiseBytes = 0;
    long foreignFrames = 0;
    double lastResponseMs = -1;     // of the last attempt that got a reply; -1 when none yet
    double medianResponseMs = -1;   // over the recent replies; -1 when none yet
    std::int64_t lastFailureMs = 0; // ms since the epoch of the last failed attempt; 0 for none
    int recentAttempts = 0;         // of the last kRecent attempts ...
    int recentFailures = 0;         // ... how many failed

    bool lastFailed = false; // the last attempt failed

    long Failures() const { return timeouts + checksums + exceptions + others + lineFaults; }
    // Failing now: the last attempt failed, or a quarter of the recent ones did.
    bool Troubled() const {
        return recentFailures > 0 && (lastFailed || recentFailures * 4 >= recentAttempts);
    }
};

class LinkHealth : public ILinkObserver {
public:
    static constexpr int kRecent = 20;          // attempts the "recent" counts look back over
    static constexpr int kResponseWindow = 101; // replies the median is taken over

    void OnTransaction(const LinkTransaction& transaction) override;

    // Zero counts for a station never seen since the last reset.
    StationHealth Of(int port, int station) const;
    // Forgets every count.
    void Reset();
    // Changes with every count and reset, so a view can tell whether to redraw.
    std::uint64_t Generation() const;

private:
    struct Entry {
        StationHealth health;
        std::deque<bool> recent;      // true for a failed attempt, newest last
        std::deque<double> responses; // newest last
    };

    mutable std::mutex m_mutex;
    std::map<std::pair<int, int>, Entry> m_entries; // by (port, station)
    std::uint64_t m_generation = 0;
};

} // namespace kel
