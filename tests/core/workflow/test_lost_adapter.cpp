// An adapter pulled while the line is in use, and plugged back: the real link, engine and
// station workflows against simulated modules on a pseudo-terminal that the port map reaches
// through a symbolic link, as /dev/serial/by-id names a USB adapter. Pulling stops the simulator
// (its side of the pseudo-terminal closes, which hangs up the link's side as an unplugged
// adapter does) and removes the link; plugging back starts a new pseudo-terminal and makes the
// link again.

#include "data/CQorDataBase.h"
#include "data/StationTypes.h"
#include "engine/CCmdModBus.h"
#include "engine/ModbusLinkCalls.h"
#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "link/LinkObserver.h"
#include "link/LinkResult.h"
#include "link/ModbusLink.h"
#include "platform/IniUserStore.h"
#include "platform/PortMap.h"
#include "project/CProjMana.h"
#include "workflow/LinkTexts.h"
#include "workflow/ReportQueue.h"
#include "workflow/StationEdits.h"
#include "workflow/StationFlows.h"
#include "workflow/StationTexts.h"
#include "workflow/WorkflowFront.h"

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "WorkflowTestFront.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace kel;
using kel::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int kPort = 3;

// Counts the attempts the link made.
class AttemptCounter : public ILinkObserver {
public:
    void OnTransaction(const LinkTransaction&) override { ++count; }
    std::atomic<int> count{0};
};

// The simulated adapter: modules behind a pseudo-terminal, and the port map's entry for it.
class Adapter {
public:
    Adapter(const TempDir& dir, int stations) : m_link(dir / "usb-Halvex_RS485-if00") {
        for (int n = 1; n <= stations; ++n)
            sim.AddStation(n, n % 2 ? kModelAi12 : kModelDio32);
        PlugIn();
    }
    ~Adapter() { sim.Stop(); }

    void PlugIn() {
        std::string error;
        if (!sim.Start(&error))
            throw std::runtime_error("simulator: " + error);
        fs::create_symlink(sim.DevicePath(), m_link);
    }
    void Pull() {
        sim.Stop();
        fs::remove(m_link);
    }
    std::string Path() const { return m_link.string(); }

    ModuleSimulator sim{kLinkModeRtu};

private:
    fs::path m_link;
};

// A link whose ports come from a real port map in a settings file of the test's own.
std::unique_ptr<ModbusLink> LinkThroughPortMap(const TempDir& dir, IniUserStore& store) {
    ModbusLinkConfig config;
    config.resolvePort = [&store](int port, std::string& path, std::string& reason) {
        if (PortMap(store).Resolve(port, path))
            return true;
        reason = "no device";
        return false;
    };
    config.logPath = dir / "modbusdll.log";
    return std::make_unique<ModbusLink>(config);
}

TEST(LostAdapter, TheLinkGivesUpAtOnceAndOpensAgainOnceTheDeviceIsBack) {
    TempDir dir;
    IniUserStore store(dir / "Kelbridge.conf");
    Adapter adapter(dir, 2);
    ASSERT_EQ(PortMap(store).Assign(kPort, adapter.Path()), kStoreOk);
    auto link = LinkThroughPortMap(dir, store);
    AttemptCounter attempts;
    link->AddObserver(&attempts);

    ASSERT_EQ(link->ModbusOpen(kPort, 19200, 8, 0, 0, kLinkModeRtu, 3, 2000), MB_OK);
    std::uint16_t words[2] = {};
    ASSERT_EQ(link->ModbusReadWords(kPort, 1, "D4094", 2, words), MB_OK);
    EXPECT_FALSE(link->PortLost(kPort));

    adapter.Pull();
    attempts.count = 0;
    // A failed write; no use trying twice more, nor waiting out a reply time-out.
    EXPECT_EQ(link->ModbusReadWords(kPort, 1, "D4094", 2, words), MB_ERR_NO_REPLY);
    EXPECT_EQ(attempts.count, 1);
    EXPECT_TRUE(link->PortLost(kPort));
    EXPECT_TRUE(link->IsOpen(kPort)); // until the caller closes it
    const LinkPortLoss loss = link->LastPortLoss();
    EXPECT_EQ(loss.port, kPort);
    EXPECT_EQ(loss.device, adapter.Path());
    EXPECT_EQ(PortLossReason(loss),
              "COM3 (" + adapter.Path() + "): the device went away (was the adapter unplugged?)");

    // While it is out, opening the port says so.
    EXPECT_EQ(link->ModbusOpen(kPort, 19200, 8, 0, 0, kLinkModeRtu, 3, 2000), MB_ERR_OPEN_FAILED);
    EXPECT_NE(link->LastOpenFailure().reason.find("no such device"), std::string::npos)
        << link->LastOpenFailure().reason;

    // Back at the same name (a new pseudo-terminal behind it): an open is all it takes.
    adapter.PlugIn();
    ASSERT_EQ(link->ModbusOpen(kPort, 19200, 8, 0, 0, kLinkModeRtu, 3, 2000), MB_OK);
    EXPECT_FALSE(link->PortLost(kPort));
    EXPECT_EQ(link->ModbusReadWords(kPort, 2, "D4094", 2, words), MB_OK);
    EXPECT_EQ(words[0], kModelDio32);
    link->RemoveObserver(&attempts);
}

using Front = kel::test::WorkflowTestFront;

class LostAdapterFlows : public ::testing::Test {
protected:
    void SetUp() override {
        m_langDoc = PieLang::LoadLanguageFile(KEL_LANGUAGE_SOURCE_DIR "/English.xml");
        ASSERT_TRUE(m_langDoc);
        loc.Attach(m_langDoc.get());
    }

    void Line(int stations, int timeoutMs) {
        adapter = std::make_unique<Adapter>(dir, stations);
        ASSERT_EQ(PortMap(store).Assign(kPort, adapter->Path()), kStoreOk);
        Project(stations, timeoutMs);
    }

    // The line behind a Modbus TCP gateway that the port map names for the project's port.
    void GatewayLine(int stations, int timeoutMs) {
        gateway = std::make_unique<ModuleSimulator>();
        for (int n = 1; n <= stations; ++n)
            gateway->AddStation(n, n % 2 ? kModelAi12 : kModelDio32);
        ASSERT_TRUE(gateway->Listen(SimNetKind::kModbusTcp, 0));
        ASSERT_EQ(PortMap(store).Assign(kPort, gateway->DevicePath()), kStoreOk);
        Project(stations, timeoutMs);
    }

    // The simulator on a virtual line in this process (the demo mode's line on Windows), which the
    // port map names for the project's port.
    void VirtualSimLine(int stations, int timeoutMs) {
        simulator = std::make_unique<ModuleSimulator>(kLinkModeRtu);
        for (int n = 1; n <= stations; ++n)
            simulator->AddStation(n, n % 2 ? kModelAi12 : kModelDio32);
        ASSERT_TRUE(simulator->StartVirtual());
        ASSERT_EQ(PortMap(store).Assign(kPort, simulator->DevicePath()), kStoreOk);
        Project(stations, timeoutMs);
    }

    void Project(int stations, int timeoutMs) {
        link = LinkThroughPortMap(dir, store);
        calls = std::make_unique<ModbusLinkCalls>(*link);
        project = std::make_unique<CProjMana>(&reports, *calls);
        project->Init((dir / "line.kelproj").string(), "", "");
        project->Serial().Port = kPort;
        project->Serial().Parity = kParityNone; // a pseudo-terminal has no parity to set
        project->Serial().Attempts = 3;
        project->Serial().TimeoutMs = timeoutMs;
        for (int n = 1; n <= stations; ++n) {
            const std::uint16_t model = n % 2 ? kModelAi12 : kModelDio32;
            project->Stations()[n] = MakeStation(model, n);
        }
        front = std::make_unique<Front>(*project, reports);
        flows = std::make_unique<StationFlows>(*front, loc);
        front->SetFlows(flows.get());
    }

    void TearDown() override {
        flows.reset();
        project.reset(); // the engine stops before the stations go
        if (gateway)
            gateway->Stop();
        if (simulator)
            simulator->Stop();
    }

    // The port and the device that went, as the link told it with the loss's report.
    std::string LostLine() const { return PortLostText(loc, link->LastPortLoss()); }
    int Count(const std::string& text) const {
        return static_cast<int>(std::count(front->lines.begin(), front->lines.end(), text));
    }
    // One lost-port report for the line, none per station, and no station monitored any more.
    void ExpectMonitoringEndedWithOneReport() const {
        EXPECT_EQ(front->failures, std::vector<int>{MB_PORT_LOST});
        EXPECT_EQ(Count(LostLine()), 1);
        EXPECT_EQ(SendErrors(), 0) << "one report for the line, none per station";
        EXPECT_TRUE(flows->PortLost());
        for (auto& entry : project->Stations())
            EXPECT_FALSE(entry.second->m_bMonitoring) << "station " << entry.first;
    }
    int SendErrors() const {
        return static_cast<int>(
            std::count_if(front->lines.begin(), front->lines.end(), [&](const std::string& l) {
                return l.rfind(TipText(loc, "tip-send-error", 0).substr(0, 8), 0) == 0;
            }));
    }

    TempDir dir;
    IniUserStore store{dir / "Kelbridge.conf"};
    std::unique_ptr<tinyxml2::XMLDocument> m_langDoc;
    PieLang::PieLocalizer loc;
    std::unique_ptr<Adapter> adapter;
    std::unique_ptr<ModuleSimulator> gateway;
    std::unique_ptr<ModuleSimulator> simulator; // on a virtual line
    std::unique_ptr<ModbusLink> link;
    std::unique_ptr<ModbusLinkCalls> calls;
    ReportQueue reports;
    std::unique_ptr<CProjMana> project;
    std::unique_ptr<Front> front;
    std::unique_ptr<StationFlows> flows;
};

TEST_F(LostAdapterFlows, MonitoringOfThirtyOneStationsEndsWithOneReport) {
    Line(31, 500);
    flows->StartMonitorAll();
    // A few stations into the first pass, the adapter goes.
    while (adapter->sim.RequestCount() < 10)
        front->DeliverOne(20);
    adapter->Pull();
    front->Settle();

    ExpectMonitoringEndedWithOneReport();
    EXPECT_GE(front->dropped, 20); // the stations still to be read when it went
    EXPECT_EQ(project->Engine()->QueueSize(), 0u);
    EXPECT_FALSE(project->Engine()->IsLinkOpen());

    // Plugged back at the same name: the next Start Monitor All opens the port and reads all.
    adapter->PlugIn();
    front->lines.clear();
    front->stationsRead.clear();
    flows->StartMonitorAll();
    // Every station is read again, round after round.
    EXPECT_TRUE(front->DeliverUntil([&] { return front->stationsRead.size() == 31u; }));
    EXPECT_FALSE(flows->PortLost());
    EXPECT_EQ(front->failures.size(), 1u);
}

TEST_F(LostAdapterFlows, ADownloadEndsWithTheFailureAndTheNextOneOpensThePortAgain) {
    // A long reply time-out: the hang-up, not a time-out, must end the wait.
    Line(3, 3000);
    std::atomic<bool> pull{false};
    adapter->sim.SetReplyFilter([&pull, n = 0](const std::vector<std::uint8_t>&,
                                               const std::vector<std::uint8_t>& reply) mutable {
        if (++n == 3) {
            pull = true; // this request goes unanswered; the adapter goes meanwhile
            return std::vector<std::uint8_t>{};
        }
        return reply;
    });
    bool pulled = false;
    front->whileWaiting = [&] {
        if (pull && !pulled) {
            adapter->Pull();
            pulled = true;
        }
    };
    std::vector<CQorDataBase*> stations = front->StationsInOrder();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(flows->DownloadEach(stations, false), 3); // the two not tried count as failed
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(pulled);

    EXPECT_EQ(front->transfersFailed, 1);
    EXPECT_EQ(front->failures, std::vector<int>{MB_PORT_LOST});
    EXPECT_EQ(Count(LostLine()), 1);
    EXPECT_EQ(Count(TipText(loc, "tip-down-error", 1)), 1);
    EXPECT_EQ(Count(TipText(loc, "tip-down-start", 2)), 0) << "no station after the loss";
    // The hang-up ended the reply wait: the whole run took less than one reply time-out.
    EXPECT_LT(took, std::chrono::seconds(3));

    adapter->sim.SetReplyFilter({});
    adapter->PlugIn();
    front->whileWaiting = {};
    EXPECT_TRUE(flows->Download(stations[1]));
    EXPECT_EQ(front->failures.size(), 1u);
    EXPECT_EQ(adapter->sim.SaveCount(2), 1);
}

// A network connection that closes mid-monitoring (a gateway restarting) is told as a lost
// port: monitoring of every station ends with one report, and the next Start Monitor All
// connects again, once, and reads every station.
TEST_F(LostAdapterFlows, AConnectionClosedMidMonitoringEndsItAndTheNextStartConnectsAgain) {
    GatewayLine(8, 2000);
    // The connection closes at the third request, while the front end has not yet taken the
    // reports of the steps before: those reports feed more passes, which must not open the
    // connection again behind the report of its loss (the gateway accepts at once).
    std::atomic<bool> dropped{false};
    gateway->SetReplyFilter(
        [this, &dropped, n = 0](const std::vector<std::uint8_t>&,
                                const std::vector<std::uint8_t>& reply) mutable {
            if (++n != 3)
                return reply;
            gateway->DropClient(); // once this request is done
            dropped = true;
            return std::vector<std::uint8_t>{};
        });
    flows->StartMonitorAll();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(dropped && !project->Engine()->IsLinkOpen()) &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(dropped);
    ASSERT_FALSE(project->Engine()->IsLinkOpen()) << "the engine never found the connection gone";
    // A busy front end takes its reports one by one with time between: a pass fed by a report
    // from before the loss has all the time it needs to reach the worker.
    while (front->DeliverOne(50))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    front->Settle();

    ExpectMonitoringEndedWithOneReport();
    EXPECT_FALSE(project->Engine()->IsLinkOpen());
    EXPECT_EQ(gateway->ClientsAccepted(), 1);
    EXPECT_EQ(PortLossReason(link->LastPortLoss()),
              "COM3 (" + gateway->DevicePath() +
                  "): the connection was closed (by the far end or the network)");

    gateway->SetReplyFilter({});
    front->lines.clear();
    front->stationsRead.clear();
    flows->StartMonitorAll();
    // Every station is read again, round after round.
    EXPECT_TRUE(front->DeliverUntil([&] { return front->stationsRead.size() == 8u; }));
    EXPECT_FALSE(flows->PortLost());
    EXPECT_EQ(front->failures.size(), 1u);
    EXPECT_EQ(gateway->ClientsAccepted(), 2);
}

// The loss is found while the front end ignores the engine's reports (the desktop program does
// while it stops monitoring for a project command): its report is never taken. The next Start
// Monitor All still reads every station.
TEST_F(LostAdapterFlows, ALossWhoseReportWasNeverTakenDoesNotKeepMonitoringFromStarting) {
    GatewayLine(8, 2000);
    gateway->SetReplyFilter([this, n = 0](const std::vector<std::uint8_t>&,
                                          const std::vector<std::uint8_t>& reply) mutable {
        if (++n != 3)
            return reply;
        gateway->DropClient();
        return std::vector<std::uint8_t>{};
    });
    flows->StartMonitorAll();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!project->Engine()->PortLossUnacknowledged() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(project->Engine()->PortLossUnacknowledged());
    // Stopped with the reports ignored: thrown away untaken, as the desktop program does.
    project->Engine()->ClearQueue();
    for (auto& entry : project->Stations())
        entry.second->m_bMonitoring = 0;
    ReportQueue::Report ignored;
    while (reports.Take(ignored, 100)) {
    }
    gateway->SetReplyFilter({});

    flows->StartMonitorAll();
    EXPECT_TRUE(front->DeliverUntil([&] { return front->stationsRead.size() == 8u; }));
    EXPECT_EQ(gateway->ClientsAccepted(), 2);
}

// The simulator of a virtual line stops mid-monitoring (as when the demo mode's modules go): the
// same one report as an adapter pulled, and once the simulator runs again (on a new line the port
// map names), the next Start Monitor All reads every station.
TEST_F(LostAdapterFlows, AVirtualLineWhoseSimulatorStopsEndsMonitoringWithOneReport) {
    VirtualSimLine(8, 2000);
    flows->StartMonitorAll();
    while (simulator->RequestCount() < 4)
        front->DeliverOne(20);
    simulator->Stop();
    front->Settle();

    ExpectMonitoringEndedWithOneReport();
    EXPECT_FALSE(project->Engine()->IsLinkOpen());

    ASSERT_TRUE(simulator->StartVirtual());
    ASSERT_EQ(PortMap(store).Assign(kPort, simulator->DevicePath()), kStoreOk);
    front->lines.clear();
    front->stationsRead.clear();
    flows->StartMonitorAll();
    // Every station is read again, round after round.
    EXPECT_TRUE(front->DeliverUntil([&] { return front->stationsRead.size() == 8u; }));
    EXPECT_FALSE(flows->PortLost());
    EXPECT_EQ(front->failures.size(), 1u);
}

} // namespace
