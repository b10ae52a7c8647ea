#pragma once
// Faults that come and go while kelbridge-sim serves, for long runs under faults: now and then
// one station, chosen at random, falls silent for a while; and a tally file, rewritten every
// second and at the end, says what the simulator did to the requests (answered, dropped,
// damaged, left unanswered while silent; read back, preceded by junk or by another station's
// reply) and when each silence was, so whoever ran the master can set what it counted against
// what was injected.
//
// The tally file, one record per line:
//   time_ms 1765650000123                       when it was written (ms since the epoch)
//   station 7 requests 812 dropped 9 corrupted 7 silenced 40
//   flaws 7 echoed 812 junk 80 foreign 41       the line's flaws before its replies (SimLineFlaws)
//   silence 7 from_ms 1765650060000 to_ms 1765650120000     (to_ms 0 while it lasts)
//   total requests 25000 dropped 250 corrupted 249 silenced 120
//   total flaws echoed 25013 junk 2480 foreign 1250
// The station's flaws are a line of their own, so that a reader of the station lines written
// before there were any still reads them. The total's echoed counts every request frame the line
// read back, broadcasts and frames for addresses without a station included.

#include "ModuleSimulator.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel {

class FaultSchedule {
public:
    struct Options {
        int silenceEverySeconds = 0; // 0: no silences
        int silenceForSeconds = 60;
        unsigned seed = 1;
        std::string tallyFile; // empty: none written
    };

    // The stations are the addresses a silence may hit. Starts at once; the first silence comes
    // silenceEverySeconds after the start.
    FaultSchedule(ModuleSimulator& sim, std::vector<int> stations, Options options);
    // Ends a silence still lasting and writes the tally a last time.
    ~FaultSchedule();
    FaultSchedule(const FaultSchedule&) = delete;
    FaultSchedule& operator=(const FaultSchedule&) = delete;

    // The tally file's text as of now.
    std::string TallyText() const;

private:
    struct Silence {
        int station;
        std::int64_t fromMs;
        std::int64_t toMs; // 0 while it lasts
    };
    void Run();
    void SetSilent(int station, bool silent);
    void WriteTally() const;

    ModuleSimulator& m_sim;
    const std::vector<int> m_stations;
    const Options m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<Silence> m_silences;
    std::thread m_thread;
};

} // namespace kel
