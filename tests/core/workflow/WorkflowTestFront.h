#pragma once
// A front end of the station workflows for tests on a line: it keeps what they tell, and pumps the
// engine's reports from a queue as the command line does.

#include "data/CQorDataBase.h"
#include "engine/CCmdModBus.h"
#include "project/CProjMana.h"
#include "workflow/ReportQueue.h"
#include "workflow/StationFlows.h"
#include "workflow/TransferTracker.h"
#include "workflow/WorkflowFront.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kel {
namespace test {

// What the workflows tell their front end, with the engine's reports pumped from a queue as the
// command line does.
class WorkflowTestFront : public IWorkflowFront {
public:
    WorkflowTestFront(CProjMana& project, ReportQueue& reports)
        : m_project(project), m_reports(reports) {}
    void SetFlows(StationFlows* flows) { m_flows = flows; }

    CProjMana* Project() override { return &m_project; }
    void Output(const std::string& line) override { lines.push_back(line); }
    void CommandFailed(CQorDataBase*, const std::string&, const CommandReport& report) override {
        failures.push_back(report.linkResult);
    }
    void StopLine() override { m_project.Engine()->ClearQueue(); }
    void RunTransfer(const TransferTracker& transfer) override {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (transfer.Running() && std::chrono::steady_clock::now() < limit) {
            if (whileWaiting)
                whileWaiting();
            m_reports.WaitAndDeliver(*m_flows, 20);
        }
        EXPECT_FALSE(transfer.Running()) << "the transfer never ended";
    }
    void TransferAdvanced(const TransferTracker&) override {}
    void TransferFailed(const TransferTracker&) override { ++transfersFailed; }
    void QueueSave(CQorDataBase* station) override { m_project.Engine()->Post(station, kCmdSave); }
    void DeliverWaitingReports() override { m_reports.DeliverWaiting(*m_flows); }
    std::vector<CQorDataBase*> StationsInOrder() override {
        std::vector<CQorDataBase*> stations;
        for (auto& entry : m_project.Stations())
            stations.push_back(entry.second.get());
        return stations;
    }
    void MonitorPassRead(CQorDataBase* station, std::int64_t) override {
        ++passesRead;
        stationsRead.insert(station->m_nStation);
    }
    void MonitorPassFailed(CQorDataBase* station, const std::string& reason,
                           std::int64_t) override {
        passFailures.emplace_back(station->m_nStation, reason);
    }
    void MonitoredStationDropped(CQorDataBase*) override { ++dropped; }
    void ModuleIdentified(CQorDataBase* station) override {
        identified.push_back(station->m_nStation);
    }

    // Reports until the engine is idle and every report it made has been handled (a report
    // may queue more commands, so the two are checked together).
    void Settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            m_reports.DeliverWaiting(*m_flows);
            if (!m_project.Engine()->WaitIdle(100))
                continue;
            // Idle: every report of the engine's is queued by now.
            if (!m_reports.WaitAndDeliver(*m_flows, 0))
                return;
        }
        ADD_FAILURE() << "the engine never went quiet";
    }
    bool DeliverOne(int timeoutMs) { return m_reports.WaitAndDeliver(*m_flows, timeoutMs); }
    // Reports until `done` holds (monitoring goes on round after round, so the line never goes
    // quiet by itself); false when it did not within 30 s.
    bool DeliverUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < limit)
            m_reports.WaitAndDeliver(*m_flows, 50);
        return done();
    }

    std::vector<std::string> lines;
    std::vector<int> failures;
    int transfersFailed = 0;
    int passesRead = 0;
    std::set<int> stationsRead;
    std::vector<std::pair<int, std::string>> passFailures; // station, reason
    std::vector<int> identified; // stations whose module's identity changed, in order
    int dropped = 0;
    std::function<void()> whileWaiting;

private:
    CProjMana& m_project;
    ReportQueue& m_reports;
    StationFlows* m_flows = nullptr;
};

} // namespace test
} // namespace kel
