/*
 * Follows one station's transfer as the engine reports its steps. Begin fixes the first step
 * number and the step count for the command kind. OnStepDone counts a step only when it is the
 * next one expected. A failure, a cancel or End closes the transfer.
 */
#include "workflow/TransferTracker.h"

#include "data/StationTypes.h"
#include "engine/CCmdModBus.h"

namespace kel {

void TransferTracker::Begin(CQorDataBase* station, int kind) {
    m_station = station;
    m_kind = kind;
    m_done = 0;
    switch (kind) {
    case kCmdDownload:
        m_first = kStepDownload1, m_steps = 5;
        break;
    case kCmdUpload:
        m_first = kStepUpload1, m_steps = 5;
        break;
    case kCmdMonitor:
        m_first = kStepMonitor1, m_steps = 4;
        break;
    case kCmdReset:
        m_first = kStepFactoryReset, m_steps = 1;
        break;
    case kCmdSave:
        m_first = kStepSave, m_steps = 1;
        break;
    case kCmdIdentify:
        m_first = kStepIdentify, m_steps = 1;
        break;
    default:
        // An unknown kind has no steps, so the tracker stays idle and ignores every report.
        m_first = 0, m_steps = 0;
        break;
    }
    m_state = m_steps > 0 ? kRunning : kIdle;
}

bool TransferTracker::OnStepDone(const CQorDataBase* station, int step) {
    // After two of five download steps, only step kStepDownload1 + 2 counts; a repeated or skipped
    // step is rejected.
    if (m_state != kRunning || station != m_station || step != m_first + m_done)
        return false;
    if (++m_done == m_steps)
        m_state = kComplete;
    return true;
}

bool TransferTracker::OnStationFailed(const CQorDataBase* station) {
    if (m_state != kRunning || station != m_station)
        return false;
    m_state = kFailed;
    return true;
}

void TransferTracker::Cancel() {
    if (m_state == kRunning)
        m_state = kCancelled;
}

void TransferTracker::End() {
    *this = TransferTracker();
}

} // namespace kel
