#pragma once
// The main window's client. For the station selected in the station tree it shows either the
// configuration pages or the monitor page, with the station's label and a menu button that opens
// the station menu. It owns the page hosts and the progress dialog, receives the command engine's
// reports as events 1325 and 1328, and carries the station commands of the main menu and of the
// station menu.
//
// Tree selection rules: a station item shows the configuration pages (or keeps the current page
// when it is the selected station already); a child item shows the page it stands for. While
// the configuration pages are shown and hold a refused entry the view keeps its station and page
// (the tree's own selection is never vetoed).
//
// Station workflows plug in through SetCommandHandler and SetReportHandler;
// InstallStationWorkflows (StationWorkflows.h) installs the program's own.

#include "common/MainViewInterface.h"
#include "engine/CommandReport.h"

#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QMenu;
class QPushButton;

namespace kel {

class CConfigHub;
class ModbusLink;
class CMonitorHub;
class CProgDlg;
namespace PieLang {
class PieLocalizer;
}

class CKelToolView : public QWidget, public IMainView {
    Q_OBJECT
public:
    // Control IDs of dialog 101.
    enum { kIdHostArea = 1046, kIdLabel = 1047, kIdConfigButton = 1048, kIdMonitorButton = 1049 };
    // Page modes.
    enum PageMode { kModeNone = 0, kModeMonitor = 1, kModeConfig = 2 };
    // Commands.
    enum {
        kCmdAddStation = 32776,
        kCmdModifyStation = 32777,
        kCmdDeleteStation = 32778,
        kCmdDownloadAll = 32780,
        kCmdUploadAll = 32781,
        kCmdStartMonitorAll = 32790,
        kCmdStopMonitorAll = 32791,
        kCmdResetAll = 32792,
        kCmdSiteModify = 32793,
        kCmdSiteDelete = 32794,
        kCmdSiteReset = 32795,
        kCmdSiteDownload = 32796,
        kCmdSiteUpload = 32797,
        kCmdSiteResetBfm = 32798,
        kCmdOutputPane = 32783, // the frame's View menu: output pane shown or not
        kCmdFindModules = 34001,
        kCmdCompareStation = 34002, // the selected station
        kCmdCompareAll = 34003,
        kCmdRecordMonitoring = 34004, // while not recording
        kCmdStopRecording = 34005,    // while recording
    };

    // The localizer must outlive the view.
    explicit CKelToolView(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);
    ~CKelToolView() override;

    // The process-wide main view (the station tree's context menu reaches it here); null when
    // none exists.
    static CKelToolView* Current();

    // --- IMainView ---
    QWidget* Widget() override { return this; }
    void SetStationTree(IStationTree* tree) override { m_tree = tree; }
    // Also drops the selection of the previous project; attaches the project's engine (which
    // exists once CProjMana::Init ran) to the view's event poster.
    void SetProject(CProjMana* project) override;
    void SetOutput(IOutputSink* output) override { m_output = output; }
    void OnTreeSelectionChanging(const TreeItemRef& previous, const TreeItemRef& next) override;
    void ClearStation() override;
    CQorDataBase* SelectedStation() const override { return m_selected; }
    void RunCommand(int commandId) override;
    bool IsCommandEnabled(int commandId) const override;
    void StopMonitorAll() override;
    bool IsPageValid() override;
    void SetIgnoreWorkerMessages(bool ignore) override { m_ignoreWorkerMessages = ignore; }
    bool IgnoreWorkerMessages() const override { return m_ignoreWorkerMessages; }
    void SetAppActive(bool active) override { m_appActive = active; }

    // --- for the station workflows ---
    // The handler of a command of the main menu or the station menu; RunCommand calls it when
    // the command is enabled. Commands without a handler do nothing.
    void SetCommandHandler(int commandId, std::function<void()> handler);
    // Whether a command may run now beyond the view's own rule (a project open, a station
    // selected): for commands whose state the workflows know (recording or not).
    void SetCommandRule(int commandId, std::function<bool()> rule);
    // Where the engine's reports (1325, 1328) go, on the main thread, while the
    // ignore-worker-messages flag is clear and a project is open. The handler finds the report's
    // station itself (a report outlives its station at times).
    using ReportHandler = std::function<void(const CommandReport& report)>;
    void SetReportHandler(ReportHandler handler) { m_onReport = std::move(handler); }

    CProjMana* Project() const { return m_project; }
    // The link the project's engine talks through (the process-wide one unless set), which Find
    // Modules scans with.
    ModbusLink& Link() const;
    void SetLink(ModbusLink* link) { m_link = link; }
    IStationTree* StationTree() const { return m_tree; }
    const PieLang::PieLocalizer& Localizer() const { return m_loc; }
    int PageModeNow() const { return m_pageMode; }
    bool MonitorPageShown() const { return m_monitorPageShown; }
    void SetMonitorPageShown(bool shown) { m_monitorPageShown = shown; }
    bool AppActive() const { return m_appActive; }
    CConfigHub* ConfigHub() const { return m_config; }
    CMonitorHub* MonitorHub() const { return m_monitor; }
    CProgDlg* ProgressDialog() const { return m_progress; }
    QMenu* StationMenu() const { return m_siteMenu; }
    QLabel* LabelControl() const { return m_label; }
    // The hint shown in place of the pages while the open project has no stations.
    QLabel* EmptyHint() const { return m_emptyHint; }
    // One line in the output pane.
    void AppendOutput(const QString& line);
    // The full label of a station of the open project.
    QString LabelOf(const CQorDataBase* station) const;
    // Label, buttons and hosts for the page mode and the selected station.
    void ShowPage();
    // Makes a station of the open project the selected one at once, whatever the pages hold: used
    // when a station's data object was remade (the pages must let go of the old one before it is
    // freed) and the page mode stays. Null is the same as ClearStation.
    void AdoptStation(CQorDataBase* station);
    // Brings the output pane back when the user has closed it, through the window's own "Output
    // pane" command (32783), so the frame's pane rules (auto-hide included) apply. Nothing when
    // the view is not in a window with that command.
    void RevealOutput();

protected:
    bool event(QEvent* event) override;

private:
    void ResetSelection();
    void AttachEngine();

    const PieLang::PieLocalizer& m_loc;
    CProjMana* m_project = nullptr;
    IOutputSink* m_output = nullptr;
    IStationTree* m_tree = nullptr;
    CQorDataBase* m_selected = nullptr;
    ModbusLink* m_link = nullptr;
    int m_pageMode = kModeNone;
    bool m_monitorPageShown = false;
    bool m_appActive = true;
    bool m_ignoreWorkerMessages = false;

    QLabel* m_emptyHint = nullptr;
    QLabel* m_label;
    QPushButton* m_configButton;
    QPushButton* m_monitorButton;
    QMenu* m_siteMenu;
    CConfigHub* m_config;
    CMonitorHub* m_monitor;
    CProgDlg* m_progress;

    std::map<int, std::function<void()>> m_commands;
    std::map<int, std::function<bool()>> m_rules;
    ReportHandler m_onReport;
};

} // namespace kel
