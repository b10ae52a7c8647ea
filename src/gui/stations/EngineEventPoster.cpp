#include "stations/EngineEventPoster.h"

#include "common/AppEvents.h"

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

void EngineEventPoster::OnCommandDone(CQorDataBase* station, int stepCode) {
    Post(kEventCommandDone, station, stepCode);
}

void EngineEventPoster::OnCommandFailed(CQorDataBase* station, int monitoring) {
    Post(kEventCommandFailed, station, FailureParameter(monitoring, 0));
}

void EngineEventPoster::OnCommandFailedWith(CQorDataBase* station, int monitoring, int linkResult) {
    // The result tells the front end why, e.g. a port this user may not open.
    Post(kEventCommandFailed, station, FailureParameter(monitoring, linkResult));
}

int EngineEventPoster::FailureParameter(int monitoring, int linkResult) {
    return (monitoring ? 1 : 0) | (linkResult > 0 ? linkResult << 1 : 0);
}

void EngineEventPoster::Post(int type, CQorDataBase* station, int arg) {
    // Held while posting, so ClearReceiver returns only when no post to the old receiver is
    // under way; posting itself never blocks on the main thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver,
                                    new AppEvent(static_cast<AppEventType>(type),
                                                 reinterpret_cast<quintptr>(station), arg));
}

} // namespace kel
