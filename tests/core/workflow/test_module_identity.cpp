// Every module is what the project says it is before anything is written to it or read from it:
// the real link, engine and workflows against simulated modules on a pseudo-terminal (a virtual
// line where there is none), with modules of other models than the project says, one that will
// not tell its model, and one swapped while the line is monitored.

#include "data/CKelADData.h"
#include "data/CQorDataBase.h"
#include "data/StationTypes.h"
#include "engine/CCmdModBus.h"
#include "engine/ModbusLinkCalls.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "link/LinkResult.h"
#include "link/ModbusLink.h"
#include "project/CProjMana.h"
#include "workflow/ReportQueue.h"
#include "workflow/StationCompare.h"
#include "workflow/StationEdits.h"
#include "workflow/StationFlows.h"
#include "workflow/StationTexts.h"

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "WorkflowTestFront.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>

using namespace kel;
using kel::test::TempDir;
using kel::test::WorkflowTestFront;

namespace {

constexpr int kPort = 5;
// The register of channel 1's mode on an analog module: a download writes it.
constexpr int kChannel1Mode = 1000;

// Stations as the modules are on the line and as the project says they are.
struct StationPlan {
    int number;
    std::uint16_t onLine;
    std::uint16_t inProject;
};

class IdentityOnLine : public ::testing::Test {
protected:
    void SetUp() override {
        m_langDoc = PieLang::LoadLanguageFile(KEL_LANGUAGE_SOURCE_DIR "/English.xml");
        ASSERT_TRUE(m_langDoc);
        loc.Attach(m_langDoc.get());
    }

    void Line(const std::vector<StationPlan>& plan) {
        for (const StationPlan& s : plan)
            sim.AddStation(s.number, s.onLine);
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        link = std::make_unique<ModbusLink>(
            kel::test::LinkConfigFor(sim.DevicePath(), dir / "modbusdll.log"));
        calls = std::make_unique<ModbusLinkCalls>(*link);
        project = std::make_unique<CProjMana>(&reports, *calls);
        project->Init((dir / "line.kelproj").string(), "", "");
        project->Serial().Port = kPort;
        project->Serial().Parity = kParityNone; // a pseudo-terminal has no parity to set
        project->Serial().TimeoutMs = 200;
        for (const StationPlan& s : plan) {
            project->Stations()[s.number] = MakeStation(s.inProject, s.number);
            project->Sites().push_back({s.number, "S" + std::to_string(s.number), "", ""});
        }
        front = std::make_unique<WorkflowTestFront>(*project, reports);
        flows = std::make_unique<StationFlows>(*front, loc);
        flows->SetRetryMs(50);
        front->SetFlows(flows.get());
    }

    void TearDown() override {
        flows.reset();
        project.reset(); // the engine stops before the stations go
        sim.Stop();
    }

    std::vector<CQorDataBase*> Stations() const {
        std::vector<CQorDataBase*> out;
        for (auto& entry : project->Stations())
            out.push_back(entry.second.get());
        return out;
    }
    bool Said(const std::string& line) const {
        return std::find(front->lines.begin(), front->lines.end(), line) != front->lines.end();
    }
    long Requests(int number) const {
        const auto tallies = sim.Tallies();
        const auto it = tallies.find(number);
        return it == tallies.end() ? 0 : it->second.requests;
    }

    TempDir dir;
    std::unique_ptr<tinyxml2::XMLDocument> m_langDoc;
    PieLang::PieLocalizer loc;
    ModuleSimulator sim{kLinkModeRtu};
    std::unique_ptr<ModbusLink> link;
    std::unique_ptr<ModbusLinkCalls> calls;
    ReportQueue reports;
    std::unique_ptr<CProjMana> project;
    std::unique_ptr<WorkflowTestFront> front;
    std::unique_ptr<StationFlows> flows;
};

} // namespace

TEST_F(IdentityOnLine, DownloadAllWritesNothingIntoAModuleOfAnotherModelAndGoesOn) {
    Line({{1, kModelAi12, kModelAi12},
          {2, kModelAi12, kModelAio24},
          {3, kModelDio32, kModelDio32},
          {4, kModelAi24, kModelAi24}});
    // Station 4 refuses every request, its ident read included.
    SimFaults refusing;
    refusing.exceptionCode = 2;
    sim.SetFaults(4, refusing);
    // What a download would change on the module of station 2 if it reached it.
    auto* wrong = static_cast<CKelADData*>(project->Station(2));
    wrong->m_group[CKelADData::kMainInputs].mode[0] = 3;
    const std::uint16_t before = sim.Word(2, kChannel1Mode);

    EXPECT_EQ(flows->DownloadEach(Stations(), true), 2) << "as Download All: it goes on";

    EXPECT_TRUE(Said("Station 2 is a KX-AI12 on the line, but the project says KX-AIO24. Nothing "
                     "was written. Check the station number, or use Find Modules / Compare to "
                     "take the module into the project."));
    EXPECT_TRUE(Said("Station 4 refused to tell its model (exception 2), but the project says "
                     "KX-AI24. Nothing was written. Check the station number, or use Find Modules "
                     "/ Compare to take the module into the project."));
    EXPECT_EQ(sim.Word(2, kChannel1Mode), before);
    EXPECT_EQ(sim.SaveCount(2), 0);
    EXPECT_EQ(Requests(2), 1) << "the ident read alone";
    EXPECT_EQ(sim.SaveCount(1), 1);
    EXPECT_EQ(sim.SaveCount(3), 1) << "the station after the wrong one was downloaded";
    EXPECT_EQ(front->failures, (std::vector<int>{MB_WRONG_MODEL, MB_WRONG_MODEL}));

    // What was read stays with the stations, firmware included.
    EXPECT_EQ(ModuleIdentityText(loc, project->Station(1)), "Module: KX-AI12, firmware 1.03");
    EXPECT_EQ(ModuleIdentityText(loc, project->Station(3)), "Module: KX-DIO32, firmware 1.03");
    EXPECT_EQ(ModuleIdentityText(loc, project->Station(2)), "Module: KX-AI12, firmware 1.03");
    EXPECT_EQ(project->Station(2)->m_wrongModel,
              "Wrong model: KX-AI12 on the line, the project says KX-AIO24");
    EXPECT_EQ(project->Station(4)->m_identRefused, 2);

    // Identified once per station for the whole run: a second download reads no ident words.
    const long requests1 = Requests(1);
    EXPECT_TRUE(flows->Download(project->Station(1)));
    EXPECT_EQ(Requests(1) - requests1, 8 + 1)
        << "the download's blocks and the save, no ident read";
}

TEST_F(IdentityOnLine, CompareAndUploadNeverTakeAModuleOfAnotherModelForTheProjects) {
    Line({{1, kModelAio24, kModelAi12}, {2, kModelAi12, kModelAi12}});
    EXPECT_EQ(flows->ReadModule(project->Station(1)), nullptr);
    EXPECT_TRUE(flows->LastFailedForModel());
    const SettingDifference d = ModelDifference(*project->Station(1), loc);
    EXPECT_EQ(d.setting, "Module model");
    EXPECT_EQ(d.projectValue, "KX-AI12");
    EXPECT_EQ(d.moduleValue, "KX-AIO24, 1.03");

    const std::vector<std::uint8_t> image = project->Station(1)->SaveImage();
    EXPECT_EQ(flows->UploadEach(Stations(), true), 1);
    EXPECT_EQ(project->Station(1)->SaveImage(), image) << "nothing of the module went in";
    EXPECT_TRUE(flows->ReadModule(project->Station(2)) != nullptr);
    EXPECT_FALSE(flows->LastFailedForModel());
}

// Monitoring marks the station, reads nothing but its ident words once a round, and takes it back
// when the module fits; a module swapped during a silence is found out on its return.
TEST_F(IdentityOnLine, MonitoringReadsOnlyTheIdentOfAWrongModuleUntilItFits) {
    Line({{1, kModelAi12, kModelAi12}, {2, kModelAi12, kModelAio24}});
    flows->StartMonitorAll();
    ASSERT_TRUE(front->DeliverUntil([&] { return front->passFailures.size() >= 3; }));
    CQorDataBase* two = project->Station(2);
    EXPECT_TRUE(two->m_bMonitoring) << "it stays monitored";
    EXPECT_EQ(two->m_wrongModel, "Wrong model: KX-AI12 on the line, the project says KX-AIO24");
    EXPECT_EQ(front->passFailures[0],
              std::make_pair(2, std::string("Wrong model: KX-AI12 on the line, the project says "
                                            "KX-AIO24")));
    const std::string told = WrongModelText(loc, 2, [] {
        ModuleIdentity id;
        id.read = true;
        id.model = kModelAi12;
        id.expected = kModelAio24;
        return id;
    }());
    EXPECT_EQ(std::count(front->lines.begin(), front->lines.end(), told), 1) << "told once";
    EXPECT_EQ(Requests(2), static_cast<long>(front->passFailures.size()))
        << "one ident read per try, nothing else";

    // The right module goes in: the next try finds it and the station is read again.
    sim.AddStation(2, kModelAio24);
    ASSERT_TRUE(front->DeliverUntil([&] { return front->stationsRead.count(2) > 0; }));
    EXPECT_TRUE(two->m_wrongModel.empty());
    EXPECT_TRUE(Said("S2(2)(KX-AIO24): the module on the line is the model the project says "
                     "again."));

    // Station 1 goes silent and comes back as another model.
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(1, silent);
    CQorDataBase* one = project->Station(1);
    ASSERT_TRUE(front->DeliverUntil([&] { return one->m_noAnswerSinceMs != 0; }));
    sim.AddStation(1, kModelDio32);
    sim.SetFaults(1, SimFaults());
    ASSERT_TRUE(front->DeliverUntil([&] { return !one->m_wrongModel.empty(); }));
    EXPECT_EQ(one->m_noAnswerSinceMs, 0) << "it answers, as another model";
    EXPECT_EQ(one->m_moduleModel, kModelDio32);
    project->Engine()->ClearQueue();
    for (auto& entry : project->Stations())
        entry.second->m_bMonitoring = 0;
    front->Settle();
}
