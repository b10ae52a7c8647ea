/*
 * Runs a background thread that silences one randomly chosen station at a time for a fixed span
 * and rewrites the tally file about once a second. The constructor starts the thread and the
 * destructor stops it, then writes the tally a last time. m_mutex guards m_stop and m_silences,
 * which Run and TallyText share. The simulator's own counters are read through its accessors,
 * which lock on their own side.
 */
#include "FaultSchedule.h"

#include "platform/AtomicFile.h"

#include <chrono>
#include <random>
#include <sstream>

namespace kel {

namespace {

// Wall-clock time, for the file's readers; the schedule itself runs on the steady clock so clock
// changes cannot shift it.
std::int64_t EpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

FaultSchedule::FaultSchedule(ModuleSimulator& sim, std::vector<int> stations, Options options)
    : m_sim(sim), m_stations(std::move(stations)), m_options(std::move(options)) {
    // Started in the body, after every member is initialised, because Run reads m_options and
    // m_stations at once.
    m_thread = std::thread([this] { Run(); });
}

FaultSchedule::~FaultSchedule() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so the wait predicate in Run cannot miss it between its check and its
        // wait.
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined before the last tally so the silence Run lifts on its way out already has its to_ms
    // in the file.
    m_thread.join();
    WriteTally();
}

// Only the silent flag changes; the station's other faults are read back and kept.
void FaultSchedule::SetSilent(int station, bool silent) {
    SimFaults faults = m_sim.Faults(station);
    faults.silent = silent;
    m_sim.SetFaults(station, faults);
}

void FaultSchedule::Run() {
    using Clock = std::chrono::steady_clock;
    std::mt19937 random(m_options.seed);
    // The empty check also keeps m_stations.size() - 1 below from wrapping around.
    const bool silences = m_options.silenceEverySeconds > 0 && !m_stations.empty();
    const auto every = std::chrono::seconds(m_options.silenceEverySeconds);
    const auto lasting = std::chrono::seconds(m_options.silenceForSeconds);
    const auto start = Clock::now();
    auto nextSilence = start + every;
    // The maximum stands for "no silence to end", so the wake time computed below never picks it.
    auto silenceEnd = Clock::time_point::max();
    int silent = 0; // the station silent now, 0 for none
    auto nextTally = start;

    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        const auto now = Clock::now();
        if (silent != 0 && now >= silenceEnd) {
            SetSilent(silent, false);
            m_silences.back().toMs = EpochMs();
            silent = 0;
            silenceEnd = Clock::time_point::max();
        }
        if (silences && silent == 0 && now >= nextSilence) {
            // The generator is seeded from the options, so the same seed repeats the same stations
            // on the same standard library.
            silent = m_stations[std::uniform_int_distribution<std::size_t>(0, m_stations.size() -
                                                                                  1)(random)];
            SetSilent(silent, true);
            m_silences.push_back({silent, EpochMs(), 0});
            silenceEnd = now + lasting;
            nextSilence += every;
            // With every 30 s and lasting 60 s, the first silence runs from 30 s to 90 s. The next
            // one would be due at 60 s but is moved to 90 s, where the same pass ends the old
            // silence and starts the new one.
            if (nextSilence < silenceEnd)
                nextSilence = silenceEnd; // one silence at a time
        }
        if (now >= nextTally && !m_options.tallyFile.empty()) {
            // TallyText locks m_mutex itself, and std::mutex is not recursive, so the lock is
            // released while the file is written.
            lock.unlock();
            WriteTally();
            lock.lock();
            nextTally = now + std::chrono::seconds(1);
        }
        auto wakeAt = nextTally;
        if (silences)
            wakeAt = std::min({wakeAt, nextSilence, silenceEnd});
        // Sleeps until the next tally, silence start or silence end, whichever is first; the
        // destructor's notify cuts the wait short.
        m_wake.wait_until(lock, wakeAt, [this] { return m_stop; });
    }
    // A silence still running at stop is lifted, so the simulator is not left with a mute station.
    if (silent != 0) {
        SetSilent(silent, false);
        m_silences.back().toMs = EpochMs();
    }
}

std::string FaultSchedule::TallyText() const {
    std::ostringstream out;
    out << "time_ms " << EpochMs() << '\n';
    SimTally total;
    // Tallies() returns a copy taken under the simulator's lock; m_mutex is taken only for the
    // silences below.
    for (const auto& [station, t] : m_sim.Tallies()) {
        out << "station " << station << " requests " << t.requests << " dropped " << t.dropped
            << " corrupted " << t.corrupted << " silenced " << t.silenced << '\n';
        out << "flaws " << station << " echoed " << t.echoed << " junk " << t.junk << " foreign "
            << t.foreign << '\n';
        total.requests += t.requests;
        total.junk += t.junk;
        total.foreign += t.foreign;
        total.dropped += t.dropped;
        total.corrupted += t.corrupted;
        total.silenced += t.silenced;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Silence& s : m_silences)
            out << "silence " << s.station << " from_ms " << s.fromMs << " to_ms " << s.toMs
                << '\n';
    }
    out << "total requests " << total.requests << " dropped " << total.dropped << " corrupted "
        << total.corrupted << " silenced " << total.silenced << '\n';
    // The echoed total comes from EchoedFrames rather than the per-station sum, because it also
    // counts frames for addresses without a station.
    out << "total flaws echoed " << m_sim.EchoedFrames() << " junk " << total.junk << " foreign "
        << total.foreign << '\n';
    return out.str();
}

void FaultSchedule::WriteTally() const {
    if (!m_options.tallyFile.empty())
        WriteFileAtomically(std::filesystem::u8path(m_options.tallyFile), TallyText());
}

} // namespace kel
