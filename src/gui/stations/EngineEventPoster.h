#pragma once
// The command engine's listener in the desktop program. The engine reports on its worker thread;
// this turns each report into an event posted to the main view (1325 command done, 1328 command
// failed, each carrying the report) and returns at once.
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
    void OnReport(const CommandReport& report) override;

private:
    EngineEventPoster() = default;

    std::mutex m_mutex;
    QObject* m_receiver = nullptr;
};

} // namespace kel
