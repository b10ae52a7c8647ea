#include "stations/EngineEventPoster.h"

#include "common/AppEvents.h"
#include "common/ThreadHandoff.h"

#include <QCoreApplication>

namespace kel {

EngineEventPoster& EngineEventPoster::Instance() {
    // Deliberately never destroyed: a worker may still report while the program exits.
    static auto* poster = new EngineEventPoster;
    return *poster;
}

void EngineEventPoster::SetReceiver(QObject* receiver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = receiver;
}

void EngineEventPoster::ClearReceiver(QObject* receiver) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_receiver == receiver)
        m_receiver = nullptr;
}

void EngineEventPoster::OnReport(const CommandReport& report) {
    // Held while posting, so ClearReceiver returns only when no post to the old receiver is
    // under way; posting itself never blocks on the main thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_receiver)
        return;
    auto* event = new EngineReportEvent(report);
    KEL_HANDOFF_RELEASE(event);
    QCoreApplication::postEvent(m_receiver, event);
}

} // namespace kel
