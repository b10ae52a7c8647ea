#include "stations/StationTransfers.h"

#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/CCompareDlg.h"
#include "engine/CCmdModBus.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CConfigHub.h"
#include "pages/CProgDlg.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"
#include "workflow/StationCompare.h"
#include "workflow/StationFlows.h"

namespace kel {

bool StationTransfers::Download(CQorDataBase* station) {
    return m_flows.Download(station);
}

bool StationTransfers::Upload(CQorDataBase* station) {
    return m_flows.Upload(station);
}

void StationTransfers::RunProgress(const TransferTracker& transfer) {
    CProgDlg* progress = m_view.ProgressDialog();
    // Reading a module for Compare is an upload into the workflows' scratch object.
    if (m_flows.Scratch() && transfer.Station() == m_flows.Scratch()) {
        progress->SetUp(transfer.Steps(), CProgDlg::kCompareRead, transfer.Station()->m_nStation,
                        m_comparePosition, m_compareCount);
        progress->exec();
        return;
    }
    progress->SetUp(
        transfer.Steps(), transfer.Kind() == kCmdDownload ? CProgDlg::kDownload : CProgDlg::kUpload,
        transfer.Station()->m_nStation, transfer.BatchPosition(), transfer.BatchCount());
    progress->exec();
}

void StationTransfers::StepProgress() {
    CProgDlg* progress = m_view.ProgressDialog();
    if (progress->IsRunning())
        progress->Step();
}

void StationTransfers::CloseProgress() {
    CProgDlg* progress = m_view.ProgressDialog();
    if (progress->IsRunning())
        progress->reject();
}

void StationTransfers::EndProgress() {
    m_view.ProgressDialog()->Finish();
}

void StationTransfers::CompareSelected() {
    if (CQorDataBase* station = m_view.SelectedStation())
        Compare({station});
}

void StationTransfers::CompareAll() {
    if (IStationTree* tree = m_view.StationTree())
        Compare(tree->Stations());
}

void StationTransfers::Compare(const std::vector<CQorDataBase*>& stations) {
    CProjMana* project = m_view.Project();
    if (!project || stations.empty())
        return;
    const PieLang::PieLocalizer& loc = m_view.Localizer();
    auto stillThere = [&](const CQorDataBase* station) {
        return m_view.Project() == project && IsLive(m_view, station);
    };
    m_view.StopMonitorAll();

    // The modules' values, each beside the project's station it belongs to.
    std::vector<std::pair<CQorDataBase*, std::unique_ptr<CQorDataBase>>> modules;
    std::vector<SettingDifference> differences;
    {
        // Compare All keeps one progress window up from the first module to the last, saying which
        // one it reads; whatever way the walk ends, the window closes with it.
        struct EndOfWalk {
            StationTransfers& self;
            ~EndOfWalk() {
                self.m_comparePosition = self.m_compareCount = 0;
                self.EndProgress();
            }
        } endOfWalk{*this};
        m_compareCount = stations.size() > 1 ? static_cast<int>(stations.size()) : 0;
        m_comparePosition = 0;
        for (CQorDataBase* station : stations) {
            if (m_compareCount > 0)
                ++m_comparePosition;
            if (!stillThere(station))
                continue;
            m_view.AppendOutput(ToQ(FormatText(loc.GetExtString("compare-reading"),
                                               {static_cast<int>(station->m_nStation)})));
            std::unique_ptr<CQorDataBase> module = m_flows.ReadModule(station);
            if (!module)
                return; // told by the failure report; as Upload All, the walk ends here
            std::vector<SettingDifference> found = CompareStations(*station, *module, loc);
            if (found.empty())
                continue;
            differences.insert(differences.end(), found.begin(), found.end());
            modules.emplace_back(station, std::move(module));
        }
    }
    if (m_view.Project() != project)
        return;
    m_view.AppendOutput(differences.empty()
                            ? ToQ(loc.GetExtString("compare-agree"))
                            : ToQ(FormatText(loc.GetExtString("compare-count"),
                                             {static_cast<int>(differences.size())})));

    CCompareDlg dialog(differences, loc, &m_view);
    const CCompareDlg::Choice choice = dialog.Ask();
    if (m_view.Project() != project)
        return;
    if (choice == CCompareDlg::Choice::DownloadProject) {
        std::vector<CQorDataBase*> differing;
        for (const auto& entry : modules)
            differing.push_back(entry.first);
        m_flows.DownloadEach(differing, true);
    } else if (choice == CCompareDlg::Choice::UseModule) {
        for (const auto& [station, module] : modules) {
            if (!stillThere(station))
                continue;
            station->LoadImage(module->SaveImage());
            if (station == m_view.SelectedStation())
                m_view.ConfigHub()->SetStation(station);
        }
        // As an upload from the modules, and kept at once: the user chose the modules' values.
        m_view.AppendOutput(TipText(m_view, project->Save() ? "save-proj-ok" : "save-proj-error"));
    }
}

void StationTransfers::FactoryReset() {
    CQorDataBase* station = m_view.SelectedStation();
    CProjMana* project = m_view.Project();
    if (!EngineOf(m_view) || !IsLive(m_view, station))
        return;
    // The question names the station whose module it resets; Enter does not reset.
    const QString question = ToQ(FormatText(m_view.Localizer().GetExtString("ask-factory-reset"),
                                            {FromQ(m_view.LabelOf(station))}));
    if (AskUser(m_view, MessageBoxes::Icon::Question, question,
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Asked first, so that a Cancel leaves the line and the output pane alone; the question's
    // own event loop may have closed the project meanwhile.
    if (m_view.Project() != project || !IsLive(m_view, station))
        return;
    m_flows.FactoryReset(station);
}

void StationTransfers::DownloadSelected() {
    CQorDataBase* station = m_view.SelectedStation();
    if (!station)
        return;
    m_view.StopMonitorAll();
    Download(station);
}

void StationTransfers::UploadSelected() {
    CQorDataBase* station = m_view.SelectedStation();
    if (!station)
        return;
    m_view.StopMonitorAll();
    Upload(station);
}

void StationTransfers::DownloadAll() {
    IStationTree* tree = m_view.StationTree();
    if (!tree || !m_view.Project())
        return;
    if (m_view.SelectedStation())
        m_view.StopMonitorAll();
    m_flows.DownloadEach(tree->Stations(), true);
}

void StationTransfers::UploadAll() {
    IStationTree* tree = m_view.StationTree();
    if (!tree || !m_view.Project())
        return;
    if (m_view.SelectedStation())
        m_view.StopMonitorAll();
    m_flows.UploadEach(tree->Stations(), true);
}

} // namespace kel
