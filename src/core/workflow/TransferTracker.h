#pragma once
// The transfer under way (a download, an upload, one monitor pass, or the module's factory reset
// or save command of one station), counted
// from the engine's reports. A finished step counts only when it is the next step of this
// transfer: reports left over from an earlier operation (the save or reset before it, a command
// that ran on after a cancel) must not move it on, or it would end with its last step still to
// come.

namespace kel {

class CQorDataBase;

class TransferTracker {
public:
    enum State { kIdle, kRunning, kComplete, kFailed, kCancelled };

    // Starts tracking the steps a command kind queues (download 1-5, upload 33-37, monitor 39-42,
    // reset 17, save 18, identify 43).
    void Begin(CQorDataBase* station, int kind);
    // True when the report moved the transfer on (it is then complete after its last step).
    bool OnStepDone(const CQorDataBase* station, int step);
    // True when the failed station is the one under way; the transfer has failed.
    bool OnStationFailed(const CQorDataBase* station);
    // The user gave up; later reports no longer count.
    void Cancel();
    // Forgets the transfer once its outcome has been taken.
    void End();
    // Where the transfers to come stand in a run over several stations (Download All): the
    // 1-based position and the count; 0, 0 outside such a run.
    void SetBatch(int position, int count) {
        m_batchPosition = position;
        m_batchCount = count;
    }
    int BatchPosition() const { return m_batchPosition; }
    int BatchCount() const { return m_batchCount; }

    State Status() const { return m_state; }
    bool Running() const { return m_state == kRunning; }
    CQorDataBase* Station() const { return m_station; }
    int Kind() const { return m_kind; }
    int Steps() const { return m_steps; }
    int StepsDone() const { return m_done; }

private:
    State m_state = kIdle;
    CQorDataBase* m_station = nullptr;
    int m_kind = 0;
    int m_first = 0;
    int m_steps = 0;
    int m_done = 0;
    int m_batchPosition = 0;
    int m_batchCount = 0;
};

} // namespace kel
