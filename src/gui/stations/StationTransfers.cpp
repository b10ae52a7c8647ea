#include "stations/StationTransfers.h"

#include "common/AppEvents.h"
#include "data/CQorDataBase.h"
#include "pages/CConfigHub.h"
#include "pages/CProgDlg.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"

#include <QCoreApplication>

namespace kel {

namespace {
constexpr int kTransferSteps = 5;
} // namespace

bool StationTransfers::StillThere(const void* project, const CQorDataBase* station) const {
    return m_view.Project() == project && IsLive(m_view, station);
}

void StationTransfers::DeliverWaitingReports() {
    QCoreApplication::sendPostedEvents(&m_view, 0);
}

bool StationTransfers::RunTransfer(CQorDataBase* station, int kind) {
    CProgDlg* progress = m_view.ProgressDialog();
    progress->SetUp(kTransferSteps, kind == kCmdDownload ? CProgDlg::kDownload : CProgDlg::kUpload,
                    station->m_nStation);
    m_underWay = station;
    m_firstStep = kind == kCmdDownload ? kStepDownload1 : kStepUpload1;
    EngineOf(m_view)->Post(station, kind);
    const int result = progress->exec();
    m_underWay = nullptr;
    return result == QDialog::Accepted;
}

bool StationTransfers::Download(CQorDataBase* station) {
    CProjMana* project = m_view.Project();
    CCmdModBus* engine = EngineOf(m_view);
    if (!engine || !IsLive(m_view, station))
        return false;
    const int number = station->m_nStation;
    m_view.AppendOutput(TipText(m_view, "tip-down-start", number));
    if (!engine->CanSend(station))
        return true;
    const bool done = RunTransfer(station, kCmdDownload);
    if (!StillThere(project, station))
        return false;
    if (!done) {
        m_view.StopMonitorAll();
        m_view.AppendOutput(TipText(m_view, "tip-down-error", number));
        return false;
    }
    m_view.AppendOutput(TipText(m_view, "tip-down-ok", number));
    m_view.AppendOutput(TipText(m_view, "tip-save-start"));
    // The view queues the save command itself (1326) and waits until the queue is empty.
    AppEvent save(kEventQueueSave, reinterpret_cast<quintptr>(station), kCmdSave);
    QCoreApplication::sendEvent(&m_view, &save);
    const bool saved = engine->LastOk();
    DeliverWaitingReports();
    if (saved && StillThere(project, station))
        m_view.AppendOutput(TipText(m_view, "tip-save-ok"));
    return true;
}

bool StationTransfers::Upload(CQorDataBase* station) {
    CProjMana* project = m_view.Project();
    if (!EngineOf(m_view) || !IsLive(m_view, station))
        return false;
    const int number = station->m_nStation;
    m_view.AppendOutput(TipText(m_view, "tip-up-start", number));
    const bool done = RunTransfer(station, kCmdUpload);
    if (!StillThere(project, station))
        return false;
    if (!done) {
        m_view.StopMonitorAll();
        m_view.AppendOutput(TipText(m_view, "tip-up-error", number));
        return false;
    }
    // The pages show the uploaded values; another station's pages stay as they are.
    if (station == m_view.SelectedStation())
        m_view.ConfigHub()->SetStation(station);
    m_view.AppendOutput(TipText(m_view, "tip-up-ok", number));
    return true;
}

void StationTransfers::FactoryReset() {
    CQorDataBase* station = m_view.SelectedStation();
    CProjMana* project = m_view.Project();
    CCmdModBus* engine = EngineOf(m_view);
    if (!engine || !IsLive(m_view, station))
        return;
    if (AskUser(m_view, MessageBoxes::Icon::Question, TipText(m_view, "tip-yesno-reset"),
                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // Asked first, so that a Cancel leaves the line and the output pane alone.
    if (!StillThere(project, station))
        return;
    m_view.StopMonitorAll();
    station->m_nFactoryReset = 1;
    m_view.AppendOutput(TipText(m_view, "tip-resetting"));
    engine->Post(station, kCmdReset); // waits until the queue is empty
    const bool reset = engine->LastOk();
    DeliverWaitingReports();
    if (!reset || !StillThere(project, station))
        return;
    m_view.AppendOutput(TipText(m_view, "tip-reset-ok"));
    Upload(station);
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
    for (CQorDataBase* station : tree->Stations())
        if (IsLive(m_view, station) && !Download(station))
            break;
}

void StationTransfers::UploadAll() {
    IStationTree* tree = m_view.StationTree();
    if (!tree || !m_view.Project())
        return;
    if (m_view.SelectedStation())
        m_view.StopMonitorAll();
    for (CQorDataBase* station : tree->Stations())
        if (IsLive(m_view, station) && !Upload(station))
            break;
}

void StationTransfers::OnStepDone(CQorDataBase* station, int step) {
    CProgDlg* progress = m_view.ProgressDialog();
    if (station != m_underWay || !progress->IsRunning())
        return;
    if (step == m_firstStep + progress->StepsDone())
        progress->Step();
}

bool StationTransfers::OnStationFailed(CQorDataBase* station) {
    CProgDlg* progress = m_view.ProgressDialog();
    if (station != m_underWay || !progress->IsRunning())
        return false;
    progress->reject();
    return true;
}

} // namespace kel
