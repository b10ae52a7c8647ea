#pragma once
// The command engine: a queue of (step code, station) commands and one worker thread that runs
// them against the link, block by block, and reports each outcome to a listener. A failed
// command drops the rest of its station's commands; one that finds the port's device gone (an
// unplugged adapter) drops every queued command, closes the port and is reported once with
// MB_PORT_LOST, so the next command opens the port again. Until the front end has taken that
// report (AcknowledgePortLoss), monitoring commands are ignored: they were posted by a front end
// that still believed the stations monitored, and would open the port again behind its back.
//
// Before the first command of a station since the port opened, the worker reads the module's
// ident words (D4094 model, D4095 firmware), once: a module of another model than the command
// was queued for (a module swapped during maintenance, a project of the neighbouring line) gets
// nothing written or read; the command fails with MB_WRONG_MODEL and the station's other commands
// are dropped. What was read comes with the command's report. The identification holds until the
// port closes (the line's settings changed, the device went) or a command of the station fails:
// a module that comes back after a silence may be another one.
//
// Threads: the worker alone talks to the link. Every other call may come from any thread (the
// main thread, in the programs) and returns at once: none waits for the line, a transaction or
// the worker. A command takes what it writes and where it reads from its station's data object
// when it is posted, and hands what it read back with its report, so the worker never touches a
// data object: the caller may change or free one at any time. The queue, the line settings and
// the state of the port are guarded by one mutex, never held across a link call or a report.

#include "engine/CmdListener.h"
#include "engine/LinkCalls.h"
#include "project/SerialSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kel {

class CQorDataBase;

// One queued command: a step of a station, with what the worker needs to run it.
struct CMDINFO {
    int code = 0; // step code; 0 for the empty head that a priority pass may put in front
    StationKey station;
    int monitoring = 0;      // the station was monitored when the command was queued
    std::uint16_t model = 0; // the model the station's module must be (its data object's)
    bool digital = false;
    int perBlock = 1; // the most elements one link call may move for this station
    // Write steps: the first element and the values (words, or one byte per bit); read steps:
    // the first element and how many.
    std::uint16_t start = 0;
    int count = 0;
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> bits;
};

// Command kinds of Post.
enum CommandKind {
    kCmdDownload = 1, // steps 1-5, appended
    kCmdUpload = 2,   // steps 33-37, appended
    kCmdMonitor = 3,  // steps 39-42, appended, or with priority right behind the head
    kCmdReset = 5,    // step 17, appended
    kCmdSave = 8,     // step 18, appended
    kCmdIdentify = 9, // step 43, appended: reads the module's ident words, even if already known
};

// The step of kCmdIdentify: nothing but the ident read that every station's first command gets.
constexpr int kStepIdentify = 43;

class CCmdBase {
public:
    virtual ~CCmdBase() = default;
    // Reads D4094/D4095 of a station: high = D4095, low = D4094. Throws the link's result code
    // (an int) when the read fails. Talks to the link on the calling thread: not for a thread
    // that must not wait for the line.
    virtual void ReadIdent(int station, std::uint16_t& high, std::uint16_t& low) = 0;
    virtual std::uint8_t CanSend(CQorDataBase* station);
    virtual void Attach(ICmdListener* target, SerialSettings* settings) = 0;
    virtual void Post(CQorDataBase* station, int kind, bool priority = false) = 0;
};

class CCmdModBus : public CCmdBase {
public:
    // Engine pacing in ms. The line needs the standard values; tests shorten them.
    struct Timing {
        int idlePollMs = 50;     // longest idle wait of the worker; a Post wakes it at once
        int blockPauseMs = 10;   // after each full block of a transfer
        int lastCommandMs = 500; // after the last queued command, before its report
    };

    // Starts the worker thread. The link must outlive the engine.
    explicit CCmdModBus(ILinkCalls& link) : CCmdModBus(link, Timing()) {}
    CCmdModBus(ILinkCalls& link, const Timing& timing);
    // Stops the worker and waits for it (the command under way ends first), then closes the port
    // if it is open. The one call that waits for the line: a project is closed with it.
    ~CCmdModBus() override;
    CCmdModBus(const CCmdModBus&) = delete;
    CCmdModBus& operator=(const CCmdModBus&) = delete;

    void ReadIdent(int station, std::uint16_t& high, std::uint16_t& low) override;
    // Where reports go, and the record of the line's settings (the project's; it must outlive
    // the engine). The engine copies the record when it opens the port. While the engine may be
    // working, the record is written only through ChangeLine, which holds the engine's lock.
    void Attach(ICmdListener* target, SerialSettings* settings) override;
    // Queues the steps of a kind for the station, taking what they write from the station now.
    void Post(CQorDataBase* station, int kind, bool priority = false) override;

    // Empties the queue. A command being executed runs to its end and is reported.
    void ClearQueue();
    std::size_t QueueSize() const;
    // Removes every queued command of this station object. A command of it under way runs to its
    // end; its report names the object's key, which no live station has once it is gone.
    void RemoveStation(const CQorDataBase* station);
    // Closes the port so the next command reopens it with the settings then current. The worker
    // closes it before its next command, or at once when idle.
    void ClosePort();
    // The user changed the line: what is queued is dropped, the new settings are written into the
    // record and the port is closed, all under the engine's lock, so no command runs on the old
    // settings after this returns (one already under way ends first and is reported as usual).
    void ChangeLine(const SerialSettings& settings);
    // The settings the next open uses (a copy of the record).
    SerialSettings Line() const;
    bool IsLinkOpen() const { return m_linkOpen.load(); }
    // A command is queued or under way, or a close pending (a short look at the queue's lock,
    // which is never held across the line).
    bool Busy() const;
    // The front end has taken the MB_PORT_LOST report: monitoring commands are queued again.
    // Any other kind of command (a transfer, a reset: a new operation) acknowledges it as well.
    void AcknowledgePortLoss();
    // The port went and the front end has not taken the report yet: monitoring passes are ignored.
    bool PortLossUnacknowledged() const;
    // Blocks until the queue is empty, no command runs and no close is pending, or the timeout
    // (ms, < 0 for none) expires; true when idle. For front ends that may wait for the line (the
    // command line, tests); never the desktop program's main thread.
    bool WaitIdle(int timeoutMs = -1) const;

private:
    void WorkerLoop();
    void ExecuteHead(CMDINFO head, ICmdListener* target);
    // Runs one command; throws the link result (int) on failure. Fills the report's values.
    void Transfer(const CMDINFO& cmd, CommandReport& report);
    void OpenIfClosed(CommandReport& report);
    // Reads the module's ident words when the station is not identified since the port opened
    // (or the command is kCmdIdentify's); throws MB_WRONG_MODEL when it is not the command's
    // model, and the link's result when it did not answer.
    void Identify(const CMDINFO& cmd, CommandReport& report);
    void CloseLink();
    // Drops the queued commands of the failed station's number.
    void FailStation(const StationKey& station);
    // Empties the queue after the command under way found the port gone, and ignores monitoring
    // commands until the loss is acknowledged.
    void DropAllAfterLoss();
    void Report(ICmdListener* target, const CommandReport& report);

    ILinkCalls& m_link;

    mutable std::mutex m_mutex; // guards everything below up to the atomics
    ICmdListener* m_target = nullptr;
    SerialSettings* m_settings = nullptr;
    std::deque<CMDINFO> m_queue;
    bool m_busy = false; // the worker runs a command or closes the port
    bool m_closeRequested = false;
    bool m_lossUnacknowledged = false;
    std::condition_variable m_queueChanged;        // Post, ClosePort and the destructor
    mutable std::condition_variable m_idleChanged; // the worker went idle
    int m_openPort = 0;                            // worker only
    // Station numbers whose module was found to be the model their commands were queued for,
    // since the port opened; worker only.
    std::set<int> m_identified;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_linkOpen{false};
    const Timing m_timing;

    std::thread m_worker;
};

} // namespace kel
