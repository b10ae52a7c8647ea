#pragma once
// How the command engine reports to its front end. The call arrives on the worker thread and
// must not block it: the desktop program posts the report as event 1325 (done) or 1328 (failed)
// to the view, the command line keeps it in a queue. The report names its station by number and
// generation (CommandReport.h); the receiver finds the live station of that key, if any, on its
// own thread, so a report that outlived its station is dropped without touching freed memory.

#include "engine/CommandReport.h"

namespace kel {

class ICmdListener {
public:
    virtual ~ICmdListener() = default;
    // One command finished, or failed (report.failed).
    virtual void OnReport(const CommandReport& report) = 0;
};

} // namespace kel
