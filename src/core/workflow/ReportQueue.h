#pragma once
// The engine's reports kept in a queue for a front end without an event loop (the command line,
// tests): the worker thread adds, the thread that runs the workflows takes them and hands them
// to StationFlows.
//
//   ReportQueue reports;                 // the project's engine reports here
//   ...
//   reports.DeliverWaiting(flows);       // or WaitAndDeliver(flows, 100) in a loop

#include "engine/CmdListener.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kel {

class StationFlows;

class ReportQueue : public ICmdListener {
public:
    using Report = CommandReport;

    // Worker thread.
    void OnReport(const CommandReport& report) override;

    // Takes the next report, waiting up to timeoutMs for one; false when none came.
    bool Take(Report& report, int timeoutMs);
    // Hands one report (waiting up to timeoutMs for it) to the workflows; false when none came.
    bool WaitAndDeliver(StationFlows& flows, int timeoutMs);
    // Hands every report already waiting to the workflows.
    void DeliverWaiting(StationFlows& flows);

    static void Deliver(StationFlows& flows, const Report& report);

private:
    void Add(const Report& report);

    std::mutex m_mutex;
    std::condition_variable m_added;
    std::deque<Report> m_reports;
};

} // namespace kel
