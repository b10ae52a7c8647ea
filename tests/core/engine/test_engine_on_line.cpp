// The command engine, the real link and simulated modules on a pseudo-terminal (on Windows a
// virtual line): what the program does when a user downloads, uploads, resets or monitors a
// station.

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "engine/CCmdModBus.h"
#include "engine/ModbusLinkCalls.h"
#include "link/ModbusLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace kel;
using namespace std::chrono_literals;

namespace {

// Collects the engine's reports under a mutex and wakes waiters on each one, so the test thread
// can block in WaitFor until the engine has reported a given number of steps.
class Reports : public ICmdListener {
public:
    // Each report is kept twice: its step, or -1 when it failed, for the order checks in WaitFor,
    // and the whole report for ApplyTo.
    void OnReport(const CommandReport& report) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_codes.push_back(report.failed ? -1 : report.step);
        m_reports.push_back(report);
        m_cv.notify_all();
    }
    // Step codes, -1 for a failure.
    std::vector<int> WaitFor(std::size_t n, std::chrono::seconds limit = 10s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also ends the wait on timeout, so a missing report returns a shorter
        // vector that fails the comparison instead of hanging the test.
        m_cv.wait_for(lock, limit, [&] { return m_codes.size() >= n; });
        return m_codes;
    }
    // Puts what the station's read steps brought into it, as the front ends do.
    void ApplyTo(CQorDataBase& station) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every report for this station is applied in arrival order, including reports from
        // earlier commands.
        for (const CommandReport& r : m_reports)
            if (r.station == KeyOf(&station))
                ApplyReadValues(station, r);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_codes;
    std::vector<CommandReport> m_reports;
};

// Each test gets three simulated stations of different models, a link on the simulator's device
// and an engine that reports into this fixture's Reports.
class EngineOnLine : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddStation(1, kModelAio24);
        sim.AddStation(2, kModelDio32);
        sim.AddStation(3, kModelAi12);
        std::string error;
        // An assertion failing in SetUp ends the test before the link is opened.
        ASSERT_TRUE(sim.Start(&error)) << error;
        link = std::make_unique<ModbusLink>(
            kel::test::LinkConfigFor(sim.DevicePath(), m_tmp / "modbusdll.log"));
        calls = std::make_unique<ModbusLinkCalls>(*link);
        // Both engine intervals are kept small so that the engine's waits stay short in these
        // tests.
        CCmdModBus::Timing t;
        t.lastCommandMs = 5;
        t.idlePollMs = 5;
        engine = std::make_unique<CCmdModBus>(*calls, t);
        settings.Port = 5;
        settings.TimeoutMs = 200;
        // With a single attempt, a station that never answers fails after one timeout.
        settings.Attempts = 1;
        settings.Parity = 0; // a pseudo-terminal has no parity to set
        engine->Attach(&reports, &settings);
    }
    // The engine goes first, because it works through calls and so through link.
    void TearDown() override {
        engine.reset();
        link.reset();
    }

    ModuleSimulator sim{1};
    test::TempDir m_tmp;
    std::unique_ptr<ModbusLink> link;
    std::unique_ptr<ModbusLinkCalls> calls;
    Reports reports;
    SerialSettings settings;
    std::unique_ptr<CCmdModBus> engine;
};

} // namespace

// Reports build up over the whole test, so each WaitFor counts from the start: 5 after the
// download, 6 after the save, 11 after the upload and 12 after the reset.
TEST_F(EngineOnLine, DownloadSaveUploadAndFactoryReset) {
    CKelADData mine;
    mine.m_nModel = kModelAio24;
    mine.m_nStation = 1;
    mine.m_group[0].mode[3] = 2;
    mine.m_group[2].avgCount[11] = -300; // an output value
    mine.m_net.words[13] = 502;
    mine.m_replyDelay = 7;

    engine->Post(&mine, kCmdDownload);
    ASSERT_EQ(reports.WaitFor(5), (std::vector<int>{1, 2, 3, 4, 5}));
    engine->Post(&mine, kCmdSave);
    EXPECT_EQ(reports.WaitFor(6).back(), 18);
    // The simulator's words hold the downloaded 2 and 7 only after the save.
    EXPECT_EQ(sim.SaveCount(1), 1);
    EXPECT_EQ(sim.Word(1, 1003), 2);
    EXPECT_EQ(sim.Word(1, 1297), 7);

    CKelADData fresh;
    fresh.m_nModel = kModelAio24;
    fresh.m_nStation = 1;
    engine->Post(&fresh, kCmdUpload);
    // The upload adds five reports (11 - 6); their values reach fresh only through ApplyTo, and
    // equal save images show the round trip.
    ASSERT_EQ(reports.WaitFor(11).size(), 11u);
    reports.ApplyTo(fresh);
    EXPECT_EQ(fresh.SaveImage(), mine.SaveImage());

    // With the factory flag set, the reset brings back the simulator's own values in place of the
    // downloaded ones.
    mine.m_nFactoryReset = 1;
    engine->Post(&mine, kCmdReset);
    ASSERT_EQ(reports.WaitFor(12).back(), 17);
    EXPECT_EQ(sim.Word(1, 1003), 1) << "factory values restored";
    EXPECT_EQ(sim.Word(1, 1297), 2);
}

// Each monitor pass reports steps 39 to 42; two posts give that run twice, in the order posted.
TEST_F(EngineOnLine, MonitorPassOfEachModelAndIdent) {
    CKelADData ai;
    ai.m_nStation = 3;
    CKelIOData dio;
    dio.m_nStation = 2;
    // The statuses are set before posting, so the monitor passes read them.
    sim.SetStatus(3, 0x0041);
    sim.SetStatus(2, 1);
    engine->Post(&ai, kCmdMonitor);
    engine->Post(&dio, kCmdMonitor);
    ASSERT_EQ(reports.WaitFor(8), (std::vector<int>{39, 40, 41, 42, 39, 40, 41, 42}));
    reports.ApplyTo(ai);
    reports.ApplyTo(dio);
    EXPECT_EQ(ai.m_status, 0x0041);
    EXPECT_EQ(dio.m_status, 1);

    std::uint16_t high = 0, low = 0;
    // ReadIdent runs outside the posted queue and fills both words before it returns.
    engine->ReadIdent(2, high, low);
    EXPECT_EQ(low, kModelDio32);
    EXPECT_EQ(high, 0x0103);
}

// The upload to the silent station ends in a single failure report, and the monitor pass posted
// after it for station 1 still runs all four steps.
TEST_F(EngineOnLine, SilentStationFailsAndTheOthersGoOn) {
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(3, silent);
    CKelADData quiet, ok;
    quiet.m_nStation = 3;
    ok.m_nModel = kModelAio24;
    ok.m_nStation = 1;
    engine->Post(&quiet, kCmdUpload);
    engine->Post(&ok, kCmdMonitor);
    EXPECT_EQ(reports.WaitFor(5), (std::vector<int>{-1, 39, 40, 41, 42}));
    // ReadIdent reports a failed read by throwing an int, which is caught here and compared.
    int threw = 0;
    try {
        std::uint16_t h, l;
        engine->ReadIdent(3, h, l);
    } catch (int rc) {
        threw = rc;
    }
    EXPECT_EQ(threw, 94);
}
