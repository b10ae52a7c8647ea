#pragma once
// The command engine's listener in the desktop program. The engine reports on its worker thread;
// this turns each report into an event posted to the main view (1325 command done: station and
// step code; 1328 command failed: station, its monitoring flag in bit 0 of the event's second
// parameter and the link's result above it) and returns at once.
//
// One poster serves the process, as there is one main view. The view registers itself as the
// receiver and unregisters before it is destroyed; reports that arrive without a receiver are
// dropped. The poster is never destroyed while the program runs, so an engine that outlives the
// view never calls into freed memory.

#include "engine/CmdListener.h"

#include <mutex>

class QObject;

namespace kel {

class EngineEventPoster : public ICmdListener {
public:
    static EngineEventPoster& Instance();

    void SetReceiver(QObject* receiver);
    // Clears the receiver if it is this one.
    void ClearReceiver(QObject* receiver);

    // Worker thread.
    void OnCommandDone(CQorDataBase* station, int stepCode) override;
    void OnCommandFailed(CQorDataBase* station, int monitoring) override;
    void OnCommandFailedWith(CQorDataBase* station, int monitoring, int linkResult) override;

    // The two parts of a failure report's second parameter.
    static int FailureParameter(int monitoring, int linkResult);
    static int MonitoringOf(int parameter) { return parameter & 1; }
    static int LinkResultOf(int parameter) { return parameter >> 1; }

private:
    EngineEventPoster() = default;
    void Post(int type, CQorDataBase* station, int arg);

    std::mutex m_mutex;
    QObject* m_receiver = nullptr;
};

} // namespace kel
