#pragma once
// How the command engine reports to the main view. Both calls arrive on the worker thread and
// must not block it: the desktop program posts them as events 1325 and 1328 to the view. The
// station pointer may be stale by the time the event is handled (the station was deleted), so
// the receiver checks it against the project's live stations before using it.

namespace kel {

class CQorDataBase;

class ICmdListener {
public:
    virtual ~ICmdListener() = default;
    // One command finished normally (event 1325: station, step code).
    virtual void OnCommandDone(CQorDataBase* station, int stepCode) = 0;
    // One command failed (event 1328: station, its monitoring flag at the time of the failure).
    virtual void OnCommandFailed(CQorDataBase* station, int monitoring) = 0;
    // What the engine calls on a failure: the same, with the link's result code (the reason the
    // command failed), or MB_PORT_LOST when the port's device went away (the queue is empty then
    // and the port closed). Front ends that name the reason override it; by default it is passed
    // over.
    virtual void OnCommandFailedWith(CQorDataBase* station, int monitoring, int linkResult) {
        (void)linkResult;
        OnCommandFailed(station, monitoring);
    }
};

} // namespace kel
