#include "DemoEnvironment.h"

#include "data/CKelADData.h"
#include "engine/LinkCalls.h"
#include "link/ModbusLink.h"
#include "platform/IniUserStore.h"
#include "platform/PortMap.h"
#include "project/CProjMana.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace kel;
namespace fs = std::filesystem;

namespace {

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override { m_store = std::make_unique<IniUserStore>(m_root / "Kelbridge.conf"); }

    test::TempDir m_root;
    std::unique_ptr<IniUserStore> m_store;
    NullLinkCalls m_noLink;
};

} // namespace

TEST_F(DemoTest, FirstStartCreatesProjectPortAndModules) {
    // A real adapter already has COM1: the demo takes the next free number.
    PortMap(*m_store).Assign(1, "/dev/ttyUSB0");
    DemoEnvironment demo(*m_store, m_root / "Demo");
    std::string error;
    ASSERT_TRUE(demo.Start(&error)) << error;
    EXPECT_EQ(demo.Port(), 2);
    std::string device;
    ASSERT_TRUE(PortMap(*m_store).Resolve(2, device));
    EXPECT_EQ(device, demo.Simulator().DevicePath());

    CProjMana project(nullptr, m_noLink);
    project.Init(demo.ProjectPath(), "", "");
    ASSERT_TRUE(project.Load());
    ASSERT_EQ(project.Sites().size(), 4u);
    std::vector<std::uint16_t> models;
    for (const auto& s : project.Sites())
        models.push_back(project.Station(s.Num)->m_nModel);
    EXPECT_EQ(models, (std::vector<std::uint16_t>{100, 200, 201, 202}));
    EXPECT_EQ(project.Serial().Port, 2);

    // The project's line reaches the modules, and one of them reports a device error.
    ModbusLinkConfig config;
    config.resolvePort = [this](int port, std::string& path, std::string&) {
        return PortMap(*m_store).Resolve(port, path);
    };
    config.logPath = m_root / "modbusdll.log";
    ModbusLink link(config);
    const SerialSettings& s = project.Serial();
    ASSERT_EQ(link.ModbusOpen(s.Port, s.BaudRate, s.ByteSize, s.StopBit, s.Parity, s.Mode, 1, 300),
              0);
    std::uint16_t status = 0;
    ASSERT_EQ(link.ModbusReadWords(s.Port, DemoEnvironment::kFaultyStation, "D1330", 1, &status),
              0);
    EXPECT_EQ(status, 1u << CKelADData::kNtcNoAccess);
}

TEST_F(DemoTest, LaterStartKeepsTheUsersProjectAndItsPortNumber) {
    int firstPort = 0;
    {
        DemoEnvironment demo(*m_store, m_root / "Demo");
        ASSERT_TRUE(demo.Start());
        firstPort = demo.Port();
        CProjMana project(nullptr, m_noLink);
        project.Init(demo.ProjectPath(), "", "");
        ASSERT_TRUE(project.Load());
        project.Sites()[0].Name = "Renamed by the user";
        project.Serial().Port = 77;
        ASSERT_TRUE(project.Save());
    }
    DemoEnvironment again(*m_store, m_root / "Demo");
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.Port(), firstPort) << "the stale demo entry is reused";
    CProjMana project(nullptr, m_noLink);
    project.Init(again.ProjectPath(), "", "");
    ASSERT_TRUE(project.Load());
    EXPECT_EQ(project.Sites()[0].Name, "Renamed by the user");
    EXPECT_EQ(project.Serial().Port, firstPort);
    EXPECT_EQ(PortMap(*m_store).Entries().size(), 1u);
}

TEST_F(DemoTest, AStaleEntryOfAnEarlierRunIsTakenAgainButNeverASystemPortsNumber) {
    // Windows numbers its own ports (DetectDevices gives "\\.\COM1"); the demo's entry would
    // shadow such a port, so its number is never taken, not even from an earlier demo run.
    std::set<int> system;
    PortMap map(*m_store);
    for (const auto& device : map.DetectDevices())
        if (device.rfind("\\\\.\\", 0) == 0)
            system.insert(PortMap::PortNumberOf(device.substr(4)));
    for (int n : system)
        ASSERT_EQ(map.Assign(n, "virtual://line-" + std::to_string(1000 + n)), kStoreOk);
    const auto notSystem = [&system](int n) {
        while (system.count(n))
            ++n;
        return n;
    };
    const int adapter = notSystem(2);
    const int stale = notSystem(adapter + 1);
    ASSERT_EQ(map.Assign(adapter, "/dev/ttyUSB0"), kStoreOk);
    // A virtual line of an earlier run (gone with its process): preferred to the free numbers.
    ASSERT_EQ(map.Assign(stale, "virtual://line-999"), kStoreOk);

    DemoEnvironment demo(*m_store, m_root / "Demo");
    ASSERT_TRUE(demo.Start());
    EXPECT_EQ(demo.Port(), stale);
    std::string device;
    ASSERT_TRUE(map.Resolve(stale, device));
    EXPECT_EQ(device, demo.Simulator().DevicePath());
}

// The demo on a flawed line: every read still works, and the link shows what it dropped.
TEST_F(DemoTest, AFlawedLineStillAnswersAndShowsItsFlaws) {
    DemoEnvironment demo(*m_store, m_root / "Demo");
    for (const DemoEnvironment::DemoStation& s : DemoEnvironment::kStations)
        ASSERT_NE(s.address, DemoEnvironment::FlawedLine().foreignStation);
    demo.Simulator().SetLineFlaws(DemoEnvironment::FlawedLine());
    std::string error;
    ASSERT_TRUE(demo.Start(&error)) << error;
    ModbusLinkConfig config;
    config.resolvePort = [this](int port, std::string& path, std::string&) {
        return PortMap(*m_store).Resolve(port, path);
    };
    config.logPath = m_root / "modbusdll.log";
    ModbusLink link(config);
    struct Echoes : ILinkObserver {
        int echoed = 0, noisy = 0, foreign = 0, records = 0;
        void OnTransaction(const LinkTransaction& t) override {
            ++records;
            echoed += !t.echo.empty();
            noisy += !t.noise.empty();
            foreign += static_cast<int>(t.foreign.size());
        }
    } seen;
    link.AddObserver(&seen);
    const int port = demo.Port();
    ASSERT_EQ(link.ModbusOpen(port, 19200, 8, kStopBitsOne, kParityNone, kLinkModeRtu, 1, 300), 0);
    for (int i = 0; i < 40; ++i) {
        std::uint16_t ident[2] = {};
        ASSERT_EQ(link.ModbusReadWords(port, DemoEnvironment::kStations[i % 4].address, "D4094", 2,
                                       ident),
                  0)
            << i;
    }
    link.RemoveObserver(&seen);
    EXPECT_EQ(seen.records, 40);
    EXPECT_EQ(seen.echoed, 40);
    // One in five replies has a stray byte, one in ten a foreign reply first: over 40 replies,
    // some of each (the simulator's draws are seeded, so this is the same every run).
    EXPECT_GT(seen.noisy, 0);
    EXPECT_GT(seen.foreign, 0);
}
