#include "stations/StationTransfers.h"

#include "data/CQorDataBase.h"
#include "engine/CCmdModBus.h"
#include "pages/CProgDlg.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"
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
    progress->SetUp(transfer.Steps(),
                    transfer.Kind() == kCmdDownload ? CProgDlg::kDownload : CProgDlg::kUpload,
                    transfer.Station()->m_nStation);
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

CQorDataBase* StationTransfers::UnderWay() const {
    const TransferTracker& transfer = m_flows.Transfer();
    return transfer.Running() && transfer.Kind() != kCmdMonitor ? transfer.Station() : nullptr;
}

void StationTransfers::FactoryReset() {
    CQorDataBase* station = m_view.SelectedStation();
    CProjMana* project = m_view.Project();
    if (!EngineOf(m_view) || !IsLive(m_view, station))
        return;
    if (AskUser(m_view, MessageBoxes::Icon::Question, TipText(m_view, "tip-yesno-reset"),
                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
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
