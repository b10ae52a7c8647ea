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
#include "project/ProjectBackup.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"
#include "workflow/StationCompare.h"
#include "workflow/StationFlows.h"
#include "workflow/StationTexts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace kel {

bool StationTransfers::Download(CQorDataBase* station) {
    return m_flows.Download(station);
}

bool StationTransfers::Upload(CQorDataBase* station) {
    return m_flows.Upload(station);
}

void StationTransfers::RunProgress(const TransferTracker& transfer) {
    if (transfer.Kind() == kCmdSave || transfer.Kind() == kCmdReset ||
        transfer.Kind() == kCmdIdentify) {
        AwaitOneStep(transfer);
        return;
    }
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

void StationTransfers::AwaitOneStep(const TransferTracker& transfer) {
    // One short command that cannot be given up: the window is painted and its timers run while
    // the report is awaited, but it takes no input meanwhile.
    QEventLoop loop;
    m_quietWait = &loop;
    // Should the report never come (reports ignored meanwhile, the command dropped), the wait
    // ends once the engine has nothing left to do and every report it posted has been handled.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        CProjMana* project = m_view.Project();
        CCmdModBus* engine = project ? project->Engine() : nullptr;
        if (engine && engine->Busy())
            return;
        QCoreApplication::sendPostedEvents(&m_view, 0);
        loop.quit();
    });
    watch.start(250);
    if (transfer.Running())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_quietWait = nullptr;
}

void StationTransfers::StepProgress() {
    if (m_quietWait) {
        m_quietWait->quit();
        return;
    }
    CProgDlg* progress = m_view.ProgressDialog();
    if (progress->IsRunning())
        progress->Step();
}

void StationTransfers::CloseProgress() {
    if (m_quietWait) {
        m_quietWait->quit();
        return;
    }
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

    StationFlows::CompareWalk walk;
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
        walk = m_flows.CompareEach(stations, [&](CQorDataBase* station) {
            if (m_compareCount > 0)
                m_comparePosition =
                    static_cast<int>(std::find(stations.begin(), stations.end(), station) -
                                     stations.begin()) +
                    1;
            m_view.AppendOutput(ToQ(FormatText(loc.GetExtString("compare-reading"),
                                               {static_cast<int>(station->m_nStation)})));
        });
    }
    std::vector<SettingDifference>& differences = walk.differences;
    auto& modules = walk.modules;
    if (m_view.Project() != project)
        return;
    // The modules that could not be read are not compared: said, and the others are; nothing
    // is said to agree while one of them is unknown.
    if (!walk.unread.empty()) {
        m_view.AppendOutput(ToQ(UnreadModulesText(loc, walk.unread)));
        if (differences.empty())
            return;
    }
    m_view.AppendOutput(
        differences.empty()
            ? ToQ(loc.GetExtString(stations.size() > 1 ? "compare-agree-all" : "compare-agree"))
            : ToQ(FormatText(loc.GetExtString("compare-count"),
                             {static_cast<int>(differences.size())})));

    CCompareDlg dialog(differences, loc, &m_view, static_cast<int>(stations.size()));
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
        SaveOver(*project);
    }
}

void StationTransfers::UploadAndSave(const std::vector<CQorDataBase*>& stations,
                                     const std::function<void()>& run) {
    CProjMana* project = m_view.Project();
    if (!project)
        return;
    if (!m_flows.UploadKeepingOnFailure(stations, run).empty() && m_view.Project() == project)
        SaveOver(*project);
}

void StationTransfers::SaveOver(CProjMana& project) {
    const PieLang::PieLocalizer& loc = m_view.Localizer();
    const SaveOverResult result = SaveOverWithBackup(project);
    if (result.outcome == SaveOverResult::kBackupFailed) {
        // The files on disk are the only copy of the project's previous values: they are not
        // saved over without a backup unless the user saves the project himself.
        const QString text = ToQ(FormatText(loc.GetExtString("backup-failed"),
                                            {result.backup.folder, result.backup.error}));
        m_view.AppendOutput(text);
        AskUser(m_view, MessageBoxes::Icon::Warning, text, QMessageBox::Ok);
        return;
    }
    if (result.backup.outcome == BackupResult::kKept)
        m_view.AppendOutput(
            ToQ(FormatText(loc.GetExtString("backup-kept"), {result.backup.folder})));
    m_view.AppendOutput(TipText(
        m_view, result.outcome == SaveOverResult::kSaved ? "save-proj-ok" : "save-proj-error"));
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
    UploadAndSave({station}, [this, station] { m_flows.FactoryReset(station); });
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
    UploadAndSave({station}, [this, station] { Upload(station); });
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
    CProjMana* project = m_view.Project();
    if (!tree || !project || tree->Stations().empty())
        return;
    // Every station's values in the project give way to the modules' and are saved over: asked
    // first, No unless the user says otherwise, before the line is touched.
    const QString question = ToQ(FormatText(m_view.Localizer().GetExtString("ask-upload-all"),
                                            {static_cast<int>(tree->Stations().size())}));
    if (AskUser(m_view, MessageBoxes::Icon::Question, question, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) != QMessageBox::Yes ||
        m_view.Project() != project)
        return;
    if (m_view.SelectedStation())
        m_view.StopMonitorAll();
    const std::vector<CQorDataBase*> stations = tree->Stations();
    UploadAndSave(stations, [this, &stations] { m_flows.UploadEach(stations, true); });
}

} // namespace kel
