#pragma once
// The command engine: a queue of (step code, station) commands and one worker thread that runs
// them against the link, block by block, and reports each outcome to a listener. A failed
// command drops the rest of its station's commands; one that finds the port's device gone (an
// unplugged adapter) drops every queued command, closes the port and is reported once with
// MB_PORT_LOST, so the next command opens the port again. Until the front end has taken that
// report (AcknowledgePortLoss), monitoring commands are ignored: they were posted by a front end
// that still believed the stations monitored, and would open the port again behind its back.
//
// Threads: Post, ClearQueue, ClosePort and the waits run on the main thread; the worker executes.
// The queue is guarded by one mutex that is never held across a link call, a wait or a report.

#include "engine/CmdListener.h"
#include "engine/LinkCalls.h"
#include "project/SerialSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace kel {

class CQorDataBase;

// One queued command.
struct CMDINFO {
    int code = 0;                    // step code
    CQorDataBase* station = nullptr; // not owned
};

// Command kinds of Post.
enum CommandKind {
    kCmdDownload = 1, // steps 1-5, appended
    kCmdUpload = 2,   // steps 33-37, appended
    kCmdMonitor = 3,  // steps 39-42, appended, or with priority right behind the head
    kCmdReset = 5,    // step 17, appended, then waits until the queue is empty
    kCmdSave = 8,     // step 18, appended, then waits until the queue is empty
};

class CCmdBase {
public:
    virtual ~CCmdBase() = default;
    // Reads D4094/D4095 of a station: high = D4095, low = D4094. Throws the link's result code
    // (an int) when the read fails.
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
        int waitPollMs = 50;     // the main thread's polling in the waits of kinds 5 and 8
    };

    // Starts the worker thread. The link must outlive the engine.
    explicit CCmdModBus(ILinkCalls& link) : CCmdModBus(link, Timing()) {}
    CCmdModBus(ILinkCalls& link, const Timing& timing);
    // Stops the worker and waits for it, so no command is still running when the caller frees
    // the data objects; then closes the port if it is open.
    ~CCmdModBus() override;
    CCmdModBus(const CCmdModBus&) = delete;
    CCmdModBus& operator=(const CCmdModBus&) = delete;

    void ReadIdent(int station, std::uint16_t& high, std::uint16_t& low) override;
    void Attach(ICmdListener* target, SerialSettings* settings) override;
    void Post(CQorDataBase* station, int kind, bool priority = false) override;

    // Empties the queue (main thread). A command being executed runs to its end.
    void ClearQueue();
    std::size_t QueueSize() const;
    // Removes every queued command of this station object and waits while the worker is still
    // executing one, so the caller may free the object afterwards (main thread only).
    void RemoveStation(const CQorDataBase* station);
    // Closes the port so the next command reopens it with the settings then current. Waits for a
    // link call in progress to end.
    void ClosePort();
    bool IsLinkOpen() const { return m_linkOpen.load(); }
    // The front end has taken the MB_PORT_LOST report: monitoring commands are queued again.
    // Any other kind of command (a transfer, a reset: a new operation) acknowledges it as well.
    void AcknowledgePortLoss();
    // The port went and the front end has not taken the report yet: monitoring passes are ignored.
    bool PortLossUnacknowledged() const;
    bool LastOk() const { return m_lastOk.load(); }
    // Polls the queue every 50 ms until it is empty or the timeout (ms, < 0 for none) expires.
    // True when the queue drained.
    bool WaitUntilIdle(int timeoutMs = -1) const;

private:
    void WorkerLoop();
    void ExecuteHead();
    // Throws the link result (int) on failure.
    void Transfer(CQorDataBase* station, int code);
    void FailStation(CQorDataBase* station);
    // The open port's device went away.
    bool PortLost();
    // The failed call's last attempt found the adapter's echo missing or different.
    bool EchoFaulted();
    // Empties the queue after the command under way found the port gone, and ignores monitoring
    // commands until the loss is acknowledged.
    void DropAllAfterLoss();
    int SettingsPort() const;

    ILinkCalls& m_link;
    ICmdListener* m_target = nullptr;
    SerialSettings* m_settings = nullptr;

    mutable std::mutex m_queueMutex;
    std::deque<CMDINFO> m_queue;
    bool m_lossUnacknowledged = false; // guarded by m_queueMutex
    std::condition_variable m_queueChanged; // signalled by Post and by the destructor
    // Guards opening and closing the port; the data calls are serialised by the link itself.
    std::mutex m_linkMutex;
    int m_openPort = 0;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_lastOk{false};
    std::atomic<bool> m_linkOpen{false};
    int m_currentCode = 0;
    CQorDataBase* m_currentStation = nullptr;
    std::uint16_t m_words[256] = {};
    std::uint8_t m_bits[256] = {};
    const Timing m_timing;

    std::thread m_worker;
};

} // namespace kel
