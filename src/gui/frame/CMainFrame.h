#pragma once
// The main window: menu bar, toolbar, status bar, the station pane (left), the output pane and the
// traffic pane (bottom, the traffic pane hidden at first), the main view as its client, the tray
// icon and the login dialog.
//
// It stays hidden until a login succeeds: at creation it posts 1330 to itself, which brings up
// the login dialog; the dialog's 1331 unlocks (the window shows) or ends the program. Lock hides
// the window again; a tray click, Unlock or a second start (1330) brings back whichever of the two
// belongs to the current state.
//
// Commands are kept in one CommandTable: the frame enters its own (panes, settings, lock) and the
// view's station commands; the application enters the project commands.

#include "common/MainViewInterface.h"
#include "frame/FrameHost.h"

#include <QMainWindow>

#include <memory>

class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace kel {

class AutoHidePanes;
class CLockDlg;
class COutputViewBar;
class CTrafficPane;
class CSiteViewBar;
class CommandTable;
enum class SaveAnswer;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    enum Command {
        kCmdNewProject = 32771,
        kCmdOpenProject = 32772,
        kCmdSaveProject = 32773,
        kCmdExit = 32774,
        kCmdCloseProject = 32775,
        kCmdAddStation = 32776,
        kCmdModifyStation = 32777,
        kCmdDeleteStation = 32778,
        kCmdPreferences = 32779,
        kCmdDownloadAll = 32780,
        kCmdUploadAll = 32781,
        kCmdStationPane = 32782,
        kCmdOutputPane = 32783,
        kCmdResetUi = 32784,
        kCmdSerialSettings = 32785,
        kCmdUserManagement = 32786,
        kCmdLock = 32787,
        kCmdUnlock = 32788,
        kCmdTrayExit = 32789,
        kCmdStartMonitorAll = 32790,
        kCmdStopMonitorAll = 32791,
        kCmdResetAll = 32792,
        kCmdClosePort = 32802,
        kCmdSaveProjectAs = 32803,
        kCmdRecentFirst = 57616, // recent projects 57616 ... 57631; the menu shows four
        kCmdAbout = 57664,
        // Commands beyond the original menus (texts from the language file's ExtStrings).
        kCmdFindModules = 34001,
        kCmdCompareStation = 34002,
        kCmdCompareAll = 34003,
        kCmdRecordMonitoring = 34004,
        kCmdStopRecording = 34005,
        kCmdTrafficPane = 34010,
        kCmdResetLinkCounters = 34011,  // the traffic pane's Reset Counters
        kCmdOpenLogFolder = 34030,      // Help: the folder of the traffic log
        kCmdOpenSettingsFolder = 34031, // Help: the folder of the settings file
        kIdleprompt = 57345,
    };
    static constexpr int kRecentShown = 4;
    static constexpr int kMinWidth = 830;
    static constexpr int kMinHeight = 630;
    static constexpr int kTrayIconId = 128;

    CMainFrame(const FrameServices& services, std::unique_ptr<IMainView> view);
    ~CMainFrame() override;

    CommandTable& Commands() { return *m_commands; }
    IMainView* View() const { return m_view.get(); }
    COutputViewBar* OutputPane() const { return m_outputPane; }
    CSiteViewBar* StationPane() const { return m_stationPane; }
    // The live view of the line; it watches the main view's link.
    CTrafficPane* TrafficPane() const { return m_trafficPane; }
    AutoHidePanes& Panes() { return *m_panes; }
    CLockDlg* LoginDialog() const { return m_loginDlg.get(); }
    QSystemTrayIcon* Tray() const { return m_tray; }
    QLabel* IdlePrompt() const { return m_idlePrompt; }
    bool IsLocked() const { return m_locked; }

    // After a project was opened: the station items in site-list order, the first station's
    // configuration item selected.
    void FillStationTree(const CProjMana& project);
    // The application title, and " - [<project file>]" while a project with a path is open,
    // with "*" after the file while the project has changes not yet saved.
    void UpdateTitle();
    // The unsaved-changes mark from the open project's state. Also run after every command and
    // after the user's input (keys, clicks, focus leaving a field), which is how pages edit.
    void RefreshModifiedMark();
    // The recent projects, most recent first, as the File menu shows them.
    void SetRecentFiles(const QStringList& paths);
    // Enabling and check marks of every command, from the current state.
    void RefreshCommands();
    // Shown: docked or floating and visible, or collapsed to its tab.
    bool IsPaneShown(QDockWidget* pane) const;
    void TogglePane(QDockWidget* pane);
    // The tray menu as a right click would show it now: Lock (window shown) or Unlock, and Exit.
    QMenu* TrayMenu();

    // Each station item's tooltip and colour from the link health the traffic pane counts.
    void ShowStationHealth();

    // The close sequence; false when a page refused to be left (the window stays).
    bool RunCloseSequence();

signals:
    // The close sequence ran to its end; the application ends.
    void Closed();
    // A login succeeded and the frame is shown.
    void LoggedIn();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CreateCommands();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreatePanes();
    void CreateTray();
    void ApplyTexts();

    void OnShow();
    void OnLoginResult(bool loggedIn);
    void OnTrayClick(int reason);
    void EnsureLoginDialog();
    void ShowFrame();
    void Lock();
    void AskRestart();
    void OnPreferences();
    void OnSerialSettings();
    // Whether the serial settings' OK saves the project: at once when nothing else is unsaved,
    // else as the user answers the question.
    SaveAnswer SerialOkSaves(const CProjMana& project);
    void OnClosePort();
    void OnResetUi();
    void OnUserManagement();
    // Shows a folder in the desktop's file manager, making it first if it is not there yet.
    void OpenFolder(const QString& folder);

    FrameServices m_services;
    const PieLang::PieLocalizer& m_loc;
    std::unique_ptr<IMainView> m_view;
    CommandTable* m_commands;
    AutoHidePanes* m_panes;
    COutputViewBar* m_outputPane = nullptr;
    CSiteViewBar* m_stationPane = nullptr;
    CTrafficPane* m_trafficPane = nullptr;
    QLabel* m_idlePrompt = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    std::unique_ptr<CLockDlg> m_loginDlg;
    QStringList m_recent;
    bool m_locked = true;
    bool m_closed = false;
    bool m_layoutRestored = false;
    bool m_firstShow = true;
    bool m_markPending = false; // a look at the unsaved-changes mark is queued
};

} // namespace kel
