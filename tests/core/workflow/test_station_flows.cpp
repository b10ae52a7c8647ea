// The workflows take an engine report for the station it names by number and generation: what a
// read step brought goes into the live station, and a report whose station was replaced or
// deleted meanwhile touches nothing. The engine is not needed for that; the reports are made
// here as the worker makes them.

#include "data/CKelADData.h"
#include "data/StationTypes.h"
#include "engine/CCmdModBus.h"
#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "link/LinkResult.h"
#include "project/CProjMana.h"
#include "workflow/StationEdits.h"
#include "workflow/StationFlows.h"
#include "workflow/WorkflowFront.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kel;

namespace {

class QuietFront : public IWorkflowFront {
public:
    explicit QuietFront(CProjMana& project) : m_project(project) {}
    CProjMana* Project() override { return &m_project; }
    void Output(const std::string& line) override { lines.push_back(line); }
    void CommandFailed(CQorDataBase*, const std::string&, const CommandReport&) override {
        ++boxes;
    }
    void StopLine() override {}
    void RunTransfer(const TransferTracker&) override {}
    void TransferAdvanced(const TransferTracker&) override {}
    void TransferFailed(const TransferTracker&) override {}
    void QueueSave(CQorDataBase*) override {}
    void DeliverWaitingReports() override {}
    std::vector<CQorDataBase*> StationsInOrder() override {
        std::vector<CQorDataBase*> out;
        for (auto& entry : m_project.Stations())
            out.push_back(entry.second.get());
        return out;
    }
    void MonitorPassRead(CQorDataBase* station, std::int64_t wallMs) override {
        reads.push_back({station->m_nStation, wallMs});
    }
    void MonitorPassFailed(CQorDataBase* station, const std::string&,
                           std::int64_t wallMs) override {
        failures.push_back({station->m_nStation, wallMs});
    }

    std::vector<std::string> lines;
    std::vector<std::pair<int, std::int64_t>> reads, failures;
    int boxes = 0;

private:
    CProjMana& m_project;
};

class FlowsReports : public ::testing::Test {
protected:
    FlowsReports() : project(nullptr, link), front(project), flows(front, loc) {
        project.Init("/nonexistent/p.kelproj", "", "/nonexistent");
        AddStation(project, 3, kModelAi12, "Tank", "20260101_000000");
    }

    // The monitor pass's last step as the worker reports it: the status word read.
    CommandReport StatusRead(const CQorDataBase* station, std::uint16_t status,
                             std::int64_t wallMs) {
        CommandReport r;
        r.station = KeyOf(station);
        r.step = kStepMonitor4;
        r.monitoring = 1;
        r.wallMs = wallMs;
        r.words.assign(256, 0);
        r.words[0] = status;
        return r;
    }

    NullLinkCalls link;
    PieLang::PieLocalizer loc;
    CProjMana project;
    QuietFront front;
    StationFlows flows;
};

} // namespace

TEST_F(FlowsReports, AReadGoesIntoTheStationItNamesStampedWithItsOwnTime) {
    auto* station = static_cast<CKelADData*>(project.Station(3));
    station->m_bMonitoring = 1;
    flows.OnReport(StatusRead(station, 0x0041, 1'700'000'000'123));
    EXPECT_EQ(station->m_status, 0x0041);
    ASSERT_EQ(front.reads.size(), 1u);
    EXPECT_EQ(front.reads[0].second, 1'700'000'000'123);
    EXPECT_EQ(station->m_lastAnswerMs, 1'700'000'000'123);
}

// Reset Station puts a new object of the same number in place: a report of a command queued for
// the old one is not the new one's, whatever the memory it now occupies.
TEST_F(FlowsReports, AReportOfAReplacedOrDeletedStationTouchesNothing) {
    CQorDataBase* old = project.Station(3);
    old->m_bMonitoring = 1;
    const CommandReport late = StatusRead(old, 0x0041, 1000);
    auto gone = ReplaceStation(project, old, MakeStation(kModelAi12, 3, 1));
    gone.reset();
    auto* fresh = static_cast<CKelADData*>(project.Station(3));
    flows.OnReport(late);
    EXPECT_EQ(fresh->m_status, 0);
    EXPECT_TRUE(front.reads.empty());

    CommandReport failed = late;
    failed.failed = true;
    failed.linkResult = MB_ERR_NO_REPLY;
    flows.OnReport(failed);
    EXPECT_TRUE(front.failures.empty());
    EXPECT_TRUE(front.lines.empty());

    const CommandReport forFresh = StatusRead(fresh, 7, 2000);
    RemoveStation(project, fresh);
    flows.OnReport(forFresh);
    EXPECT_TRUE(front.reads.empty());
}

// A port whose adapter echoes though its echo is off is told once, with what to set; a failure
// on it names the echo, not the station's number or the bit rate.
TEST_F(FlowsReports, AnEchoTheLineWasNotToldOfIsSaidOnce) {
    CQorDataBase* station = project.Station(3);
    station->m_bMonitoring = 1;
    CommandReport read = StatusRead(station, 0, 1000);
    read.lineEchoes = true;
    flows.OnReport(read);
    flows.OnReport(read);
    const std::string told = FormatText(loc.GetExtString("echo-off-line-echoes"),
                                        {"COM" + std::to_string(project.Serial().Port)});
    EXPECT_EQ(std::count(front.lines.begin(), front.lines.end(), told), 1);
    CommandReport failed = read;
    failed.failed = true;
    failed.step = kStepMonitor1;
    failed.linkResult = MB_ERR_NO_REPLY;
    flows.OnReport(failed);
    EXPECT_EQ(front.lines.back(), loc.GetExtString("echo-off-hint"));
}

// "No answer since" is the end of the station's last answered pass, not the moment the silence
// was noticed; a failure of a pass queued before Stop Monitor All says nothing and opens no box.
TEST_F(FlowsReports, SilenceIsDatedFromTheLastAnswerAndLateFailuresStayQuiet) {
    CQorDataBase* station = project.Station(3);
    station->m_bMonitoring = 1;
    flows.OnReport(StatusRead(station, 0, 5000));
    CommandReport failed;
    failed.station = KeyOf(station);
    failed.step = kStepMonitor1;
    failed.failed = true;
    failed.monitoring = 1;
    failed.linkResult = MB_ERR_NO_REPLY;
    failed.wallMs = 9000;
    flows.OnReport(failed);
    EXPECT_EQ(station->m_noAnswerSinceMs, 5000);
    ASSERT_EQ(front.failures.size(), 1u);
    EXPECT_EQ(front.failures[0].second, 9000);
    EXPECT_EQ(front.boxes, 0);

    const std::size_t told = front.lines.size();
    station->m_bMonitoring = 0; // Stop Monitor All
    flows.OnReport(failed);
    EXPECT_EQ(front.lines.size(), told);
    EXPECT_EQ(front.failures.size(), 1u);
    EXPECT_EQ(front.boxes, 0);
}
