/*
 * Keeps command reports in a mutex-guarded deque: OnReport appends on the caller's thread and
 * wakes waiters, Take pops the oldest report after waiting up to a timeout, and the deliver
 * methods pass taken reports one at a time to StationFlows::OnReport in arrival order.
 */
#include "workflow/ReportQueue.h"

#include "workflow/StationFlows.h"

#include <chrono>

namespace kel {

void ReportQueue::Add(const Report& report) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
    }
    // Notifying after the lock is released lets a woken taker acquire the mutex at once.
    m_added.notify_all();
}

void ReportQueue::OnReport(const CommandReport& report) {
    Add(report);
}

bool ReportQueue::Take(Report& report, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_added.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [this] { return !m_reports.empty(); }))
        return false;
    report = std::move(m_reports.front());
    m_reports.pop_front();
    return true;
}

void ReportQueue::Deliver(StationFlows& flows, const Report& report) {
    flows.OnReport(report);
}

bool ReportQueue::WaitAndDeliver(StationFlows& flows, int timeoutMs) {
    Report report;
    if (!Take(report, timeoutMs))
        return false;
    Deliver(flows, report);
    return true;
}

void ReportQueue::DeliverWaiting(StationFlows& flows) {
    Report report;
    while (Take(report, 0))
        Deliver(flows, report);
}

} // namespace kel
