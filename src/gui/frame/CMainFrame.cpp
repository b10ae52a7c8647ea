#include "frame/CMainFrame.h"

#include "common/AppEvents.h"
#include "common/LocalizerAdapters.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "dialogs/CLockDlg.h"
#include "dialogs/CPrefsDlg.h"
#include "dialogs/CSerialDlg.h"
#include "dialogs/CUserDlg.h"
#include "dialogs/DialogSupport.h"
#include "frame/AutoHidePanes.h"
#include "frame/COutputViewBar.h"
#include "frame/CSiteViewBar.h"
#include "frame/CTrafficPane.h"
#include "frame/CommandTable.h"
#include "frame/SaveQuestion.h"
#include "frame/Shortcuts.h"
#include "frame/WindowLayout.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "link/LinkHealth.h"
#include "link/ModbusLink.h"
#include "link/TrafficLog.h"
#include "platform/IniUserStore.h"
#include "project/CProjMana.h"
#include "settings/CAppContext.h"
#include "stations/CKelToolView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace kel {

namespace {

// Menu 128: the commands of each top-level entry; 0 is a separator, kRecentFirst stands for the
// recent-project entries.
const std::vector<std::vector<int>> kMainMenu = {
    {CMainFrame::kCmdNewProject, CMainFrame::kCmdOpenProject, CMainFrame::kCmdSaveProject,
     CMainFrame::kCmdSaveProjectAs, CMainFrame::kCmdCloseProject, 0, CMainFrame::kCmdRecentFirst, 0,
     CMainFrame::kCmdLock, CMainFrame::kCmdExit},
    {CMainFrame::kCmdAddStation, CMainFrame::kCmdModifyStation, CMainFrame::kCmdDeleteStation,
     CMainFrame::kCmdResetAll, CMainFrame::kCmdFindModules, 0, CMainFrame::kCmdDownloadAll,
     CMainFrame::kCmdUploadAll, CMainFrame::kCmdCompareStation, CMainFrame::kCmdCompareAll, 0,
     CMainFrame::kCmdStartMonitorAll, CMainFrame::kCmdStopMonitorAll,
     CMainFrame::kCmdRecordMonitoring, CMainFrame::kCmdStopRecording},
    {CMainFrame::kCmdStationPane, CMainFrame::kCmdOutputPane, CMainFrame::kCmdTrafficPane, 0,
     CMainFrame::kCmdResetUi},
    {CMainFrame::kCmdSerialSettings, CMainFrame::kCmdClosePort, 0, CMainFrame::kCmdUserManagement,
     CMainFrame::kCmdPreferences},
    {CMainFrame::kCmdOpenLogFolder, CMainFrame::kCmdOpenSettingsFolder, 0, CMainFrame::kCmdAbout},
};

// Toolbar 128, with the image of each button.
const std::vector<std::pair<int, const char*>> kToolBar = {
    {CMainFrame::kCmdNewProject, "new"},
    {CMainFrame::kCmdOpenProject, "open"},
    {CMainFrame::kCmdSaveProject, "save"},
    {0, nullptr},
    {CMainFrame::kCmdAddStation, "add-station"},
    {0, nullptr},
    {CMainFrame::kCmdDownloadAll, "download"},
    {CMainFrame::kCmdUploadAll, "upload"},
    {0, nullptr},
    {CMainFrame::kCmdStartMonitorAll, "monitor-start"},
    {CMainFrame::kCmdStopMonitorAll, "monitor-stop"},
    {0, nullptr},
    {CMainFrame::kCmdStationPane, "station-pane"},
    {CMainFrame::kCmdOutputPane, "output-pane"},
    {0, nullptr},
    {CMainFrame::kCmdLock, "lock"},
    {CMainFrame::kCmdAbout, "about"},
};

// The main view's commands in the main menu.
const int kViewCommands[] = {
    CMainFrame::kCmdAddStation,     CMainFrame::kCmdModifyStation, CMainFrame::kCmdDeleteStation,
    CMainFrame::kCmdDownloadAll,    CMainFrame::kCmdUploadAll,     CMainFrame::kCmdStartMonitorAll,
    CMainFrame::kCmdStopMonitorAll, CMainFrame::kCmdResetAll,      CMainFrame::kCmdFindModules,
    CMainFrame::kCmdCompareStation, CMainFrame::kCmdCompareAll,    CMainFrame::kCmdRecordMonitoring,
    CMainFrame::kCmdStopRecording,
};

// Texts of the commands beyond the original menus (ExtStrings keys).
const std::pair<int, const char*> kExtCommandTexts[] = {
    {CMainFrame::kCmdFindModules, "cmd-find-modules"},
    {CMainFrame::kCmdCompareStation, "cmd-compare-station"},
    {CMainFrame::kCmdCompareAll, "cmd-compare-all"},
    {CMainFrame::kCmdRecordMonitoring, "cmd-record-monitoring"},
    {CMainFrame::kCmdStopRecording, "cmd-stop-recording"},
    {CMainFrame::kCmdTrafficPane, "traffic-pane"},
    {CMainFrame::kCmdOpenLogFolder, "cmd-open-log-folder"},
    {CMainFrame::kCmdOpenSettingsFolder, "cmd-open-settings-folder"},
};

// The height the traffic pane is given when shown at the bottom in a lower one.
constexpr int kTrafficPaneHeight = 260;

std::vector<SerialPortInfo> PresentPorts(UserStore& store) {
    std::vector<SerialPortInfo> present;
    PortMap map(store);
    for (const SerialPortInfo& p : map.Refresh())
        if (p.present)
            present.push_back(p);
    return present;
}

} // namespace

CMainFrame::CMainFrame(const FrameServices& services, std::unique_ptr<IMainView> view)
    : QMainWindow(nullptr), m_services(services), m_loc(*services.localizer),
      m_view(std::move(view)) {
    setObjectName("MainFrame");
    setWindowIcon(AppIcon());
    setMinimumSize(kMinWidth, kMinHeight);
    resize(1024, 720);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    m_commands = new CommandTable(this);
    m_panes = new AutoHidePanes(this);
    setCentralWidget(m_view->Widget());

    CreateCommands();
    AssignStandardShortcuts(*m_commands);
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreatePanes();
    ApplyTexts();
    m_view->SetOutput(m_outputPane);
    m_view->SetStationTree(m_stationPane);
    m_stationPane->SetView(m_view.get());
    if (m_services.store)
        m_layoutRestored = WindowLayout::Restore(*m_services.store, *this, *m_panes);
    CreateTray();
    SetRecentFiles({});
    UpdateTitle();
    RefreshCommands();

    connect(m_commands, &CommandTable::Ran, this, &CMainFrame::RefreshCommands);
    connect(m_panes, &AutoHidePanes::Changed, this, &CMainFrame::RefreshCommands);
    connect(m_stationPane, &CSiteViewBar::SelectionChanged, this, &CMainFrame::RefreshCommands);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                m_view->SetAppActive(state == Qt::ApplicationActive);
            });
    qApp->installEventFilter(this);
    // The login dialog comes up as soon as the event loop runs.
    QCoreApplication::postEvent(this, new AppEvent(kEventShowLogin));
}

CMainFrame::~CMainFrame() {
    // Destroyed without the close sequence (the program ends some other way): nothing may run
    // the sequence or look at the state from here on.
    m_closed = true;
    qApp->removeEventFilter(this);
    hide();
    for (QDockWidget* pane :
         {static_cast<QDockWidget*>(m_stationPane), static_cast<QDockWidget*>(m_outputPane),
          static_cast<QDockWidget*>(m_trafficPane)})
        disconnect(pane, nullptr, this, nullptr);
    // The link outlives the window; the pane stops watching it before it goes.
    m_trafficPane->SetLink(nullptr);
    disconnect(m_commands, nullptr, this, nullptr);
    m_stationPane->SetView(nullptr);
    // The view belongs to m_view, not to the window.
    takeCentralWidget();
    m_view.reset();
    m_loginDlg.reset();
}

void CMainFrame::CreateCommands() {
    CommandTable& c = *m_commands;
    auto always = [] { return true; };
    auto projectOpen = [this] { return m_services.host && m_services.host->Project() != nullptr; };
    c.SetHandler(
        kCmdPreferences, [this] { OnPreferences(); }, always);
    c.SetHandler(
        kCmdStationPane, [this] { TogglePane(m_stationPane); }, always);
    c.SetChecked(kCmdStationPane, [this] { return IsPaneShown(m_stationPane); });
    c.SetHandler(
        kCmdOutputPane, [this] { TogglePane(m_outputPane); }, always);
    c.SetChecked(kCmdOutputPane, [this] { return IsPaneShown(m_outputPane); });
    c.SetHandler(
        kCmdTrafficPane,
        [this] {
            TogglePane(m_trafficPane);
            // The bottom is sized for the output pane's few lines; a table of traffic wants more.
            if (IsPaneShown(m_trafficPane) && !m_trafficPane->isFloating() &&
                m_trafficPane->height() < kTrafficPaneHeight)
                resizeDocks({m_trafficPane}, {kTrafficPaneHeight}, Qt::Vertical);
        },
        always);
    c.SetChecked(kCmdTrafficPane, [this] { return IsPaneShown(m_trafficPane); });
    c.SetHandler(
        kCmdResetLinkCounters, [this] { m_trafficPane->ResetCounters(); }, always);
    c.SetHandler(
        kCmdResetUi, [this] { OnResetUi(); }, always);
    c.SetHandler(
        kCmdSerialSettings, [this] { OnSerialSettings(); }, projectOpen);
    c.SetHandler(
        kCmdClosePort, [this] { OnClosePort(); }, projectOpen);
    c.SetHandler(
        kCmdUserManagement, [this] { OnUserManagement(); }, always);
    // Where the files the README names are, without knowing the desktop's folder conventions.
    c.SetHandler(
        kCmdOpenLogFolder,
        [this] {
            const std::filesystem::path log = m_trafficPane->Link()
                                                  ? m_trafficPane->Link()->LogPath()
                                                  : TrafficLog::DefaultPath();
            OpenFolder(ToQ(log.parent_path().u8string()));
        },
        always);
    c.SetHandler(
        kCmdOpenSettingsFolder,
        [this] { OpenFolder(ToQ(IniUserStore::DefaultPath().parent_path().u8string())); }, always);
    c.SetHandler(
        kCmdLock, [this] { Lock(); }, always);
    c.SetHandler(
        kCmdUnlock, [this] { QCoreApplication::postEvent(this, new AppEvent(kEventShowLogin)); },
        always);
    c.SetHandler(
        kCmdTrayExit, [this] { close(); }, always);
    c.SetHandler(
        kCmdExit, [this] { close(); }, always);
    for (int id : kViewCommands)
        c.SetHandler(
            id, [this, id] { m_view->RunCommand(id); },
            [this, id] { return m_view->IsCommandEnabled(id); });
}

void CMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MenuBar");
    for (const auto& entries : kMainMenu) {
        QMenu* menu = bar->addMenu(QString());
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::RefreshCommands);
        for (int id : entries) {
            if (id == 0) {
                menu->addSeparator();
            } else if (id == kCmdRecentFirst) {
                for (int i = 0; i < kRecentShown; ++i)
                    menu->addAction(m_commands->Action(kCmdRecentFirst + i));
#ifdef _WIN32
            } else if (id == kCmdOpenSettingsFolder) {
                // The settings are in the registry there: no folder holds them.
                continue;
#endif
            } else {
                menu->addAction(m_commands->Action(id));
            }
        }
    }
}

void CMainFrame::CreateToolBar() {
    // Named, so the window's context menu of bars and panes does not list an empty entry.
    QToolBar* toolbar = addToolBar(ToQ(m_loc.GetExtString("toolbar-title")));
    toolbar->setObjectName("ToolBar");
    toolbar->setIconSize(QSize(16, 16));
    for (const auto& [id, image] : kToolBar) {
        if (id == 0) {
            toolbar->addSeparator();
            continue;
        }
        QAction* a = m_commands->Action(id);
        a->setIcon(NamedIcon(image));
        // In the View menu the panes' items carry check marks, which an icon would replace.
        if (a->isCheckable())
            a->setIconVisibleInMenu(false);
        toolbar->addAction(a);
        // A command that ran a dialog returns after the pointer has left the button without the
        // button hearing of it; it would stay drawn as hovered until the pointer came by again.
        connect(
            a, &QAction::triggered, toolbar,
            [toolbar, a] {
                QWidget* button = toolbar->widgetForAction(a);
                if (button && !button->rect().contains(button->mapFromGlobal(QCursor::pos()))) {
                    button->setAttribute(Qt::WA_UnderMouse, false);
                    button->update();
                }
            },
            Qt::QueuedConnection);
    }
}

void CMainFrame::CreateStatusBar() {
    m_idlePrompt = new QLabel(this);
    m_idlePrompt->setObjectName("IdlePrompt");
    statusBar()->addWidget(m_idlePrompt, 1);
}

void CMainFrame::CreatePanes() {
    m_stationPane = new CSiteViewBar(ToQ(m_loc.GetCommandText(kCmdStationPane)), m_loc, this);
    m_outputPane = new COutputViewBar(ToQ(m_loc.GetCommandText(kCmdOutputPane)), m_loc, this);
    m_trafficPane = new CTrafficPane(ToQ(m_loc.GetExtString("traffic-pane")), m_loc, this);
    if (auto* view = dynamic_cast<CKelToolView*>(m_view.get()))
        m_trafficPane->SetLink(&view->Link());
    // Its Save offers the file beside the project, as Record Monitoring does.
    m_trafficPane->SetFolder([this] {
        const CProjMana* project = m_services.host ? m_services.host->Project() : nullptr;
        return project ? ToQ(project->GetFolder()) : QString();
    });
    connect(m_trafficPane, &CTrafficPane::HealthChanged, this, &CMainFrame::ShowStationHealth);
    // The station pane runs the full height; the output pane sits under the client only.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_stationPane);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputPane);
    // The traffic pane shares the bottom with the output pane, as a tab, until the user shows it.
    addDockWidget(Qt::BottomDockWidgetArea, m_trafficPane);
    tabifyDockWidget(m_outputPane, m_trafficPane);
    m_trafficPane->hide();
    // The tooltip of a pane's tab while it is collapsed.
    m_panes->AddPane(m_stationPane, ToQ(m_loc.GetExtString("pane-stations-tip")));
    m_panes->AddPane(m_outputPane, QString());
    m_panes->AddPane(m_trafficPane, QString());
    for (QDockWidget* pane :
         {static_cast<QDockWidget*>(m_stationPane), static_cast<QDockWidget*>(m_outputPane),
          static_cast<QDockWidget*>(m_trafficPane)}) {
        pane->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
        pane->setMinimumSize(80, 60);
        connect(pane, &QDockWidget::visibilityChanged, this, &CMainFrame::RefreshCommands);
    }
}

void CMainFrame::ApplyTexts() {
    QtMenuTarget target(menuBar());
    m_loc.ApplyMainMenu(&target);
    for (const auto& [id, key] : kExtCommandTexts)
        m_commands->Action(id)->setText(ToQ(m_loc.GetExtString(key)));
    // Commands that only the tray menu carries.
    for (int id : {kCmdUnlock, kCmdTrayExit})
        m_commands->Action(id)->setText(ToQ(m_loc.GetCommandText(id)));
    // Toolbar tooltips: the command's name with its shortcut, and its prompt as a second line
    // when it has one.
    for (const auto& [id, image] : kToolBar) {
        if (id == 0)
            continue;
        QString title = ToQ(m_loc.GetCommandText(id));
        const QKeySequence key = m_commands->Action(id)->shortcut();
        if (!key.isEmpty())
            title += " (" + key.toString(QKeySequence::NativeText) + ")";
        const QString tip = ToQ(m_loc.GetToolbarTip(id));
        m_commands->Action(id)->setToolTip(tip.isEmpty() ? title : title + '\n' + tip);
    }
    // Status-bar prompts: the project commands and the idle prompt.
    for (int id : {kCmdNewProject, kCmdOpenProject, kCmdSaveProject})
        m_commands->Action(id)->setStatusTip(ToQ(m_loc.GetToolbarTip(id)));
    m_idlePrompt->setText(ToQ(m_loc.GetToolbarTip(kIdleprompt)));
}

void CMainFrame::CreateTray() {
    m_tray = new QSystemTrayIcon(AppIcon(), this);
    m_tray->setToolTip(m_services.appTitle.left(127));
    m_trayMenu = new QMenu(this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &CMainFrame::TrayMenu);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        QCoreApplication::postEvent(this, new AppEvent(kEventTrayClick, kTrayIconId, r));
    });
    m_tray->show();
}

QMenu* CMainFrame::TrayMenu() {
    m_trayMenu->clear();
    // A minimized window counts as shown: it is offered Lock.
    m_trayMenu->addAction(m_commands->Action(isVisible() ? kCmdLock : kCmdUnlock));
    m_trayMenu->addAction(m_commands->Action(kCmdTrayExit));
    RefreshCommands();
    return m_trayMenu;
}

void CMainFrame::FillStationTree(const CProjMana& project) {
    m_stationPane->Fill(project);
    RefreshCommands();
}

void CMainFrame::UpdateTitle() {
    QString title = m_services.appTitle;
    CProjMana* project = m_services.host ? m_services.host->Project() : nullptr;
    // "[*]" is where the toolkit shows the unsaved-changes mark; one in the path itself is
    // doubled so that it is shown as it is.
    if (project && !project->GetFilePath().empty())
        title +=
            " - [" +
            ToQ(project->GetFilePath()).replace(QLatin1String("[*]"), QLatin1String("[*][*]")) +
            "[*]]";
    setWindowTitle(title);
    RefreshModifiedMark();
}

void CMainFrame::RefreshModifiedMark() {
    m_markPending = false;
    CProjMana* project = m_services.host ? m_services.host->Project() : nullptr;
    if (!project || project->GetFilePath().empty()) {
        setWindowModified(false);
        return;
    }
    // An upload writes into the stations' data objects from the engine's thread while its
    // progress dialog runs; the mark is looked at again once the dialog has gone.
    if (QApplication::activeModalWidget())
        return;
    setWindowModified(project->IsModified());
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    // The pages change a station as the user types, picks and leaves fields; the mark follows
    // once the input has been handled. A modal dialog going away may end a command that changed
    // or saved the project (an upload's progress dialog), whichever way it was started.
    bool look = false;
    switch (e->type()) {
    case QEvent::ShortcutOverride: {
        // A command's shortcut acts only while its action is enabled, and the enabling is looked
        // at when the state is known to change: look again before one of them is taken.
        const auto* key = static_cast<QKeyEvent*>(e);
        if (!m_closed && m_commands->HasShortcut(QKeySequence(key->keyCombination())))
            m_commands->Refresh();
        break;
    }
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusOut:
        look = true;
        break;
    case QEvent::Hide:
        if (auto* w = qobject_cast<QWidget*>(watched))
            look = w->isWindow() && w->isModal();
        break;
    default:
        break;
    }
    if (look) {
        // Two hops through the event queue: a field takes its value in a call it queues itself
        // on losing the focus, behind the first hop.
        if (!m_markPending && !m_closed) {
            m_markPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    QMetaObject::invokeMethod(this, &CMainFrame::RefreshModifiedMark,
                                              Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void CMainFrame::SetRecentFiles(const QStringList& paths) {
    m_recent = paths;
    const QFontMetrics metrics(menuBar()->font());
    for (int i = 0; i < kRecentShown; ++i) {
        QAction* a = m_commands->Action(kCmdRecentFirst + i);
        if (i < paths.size()) {
            const QString shown =
                metrics.elidedText(QDir::toNativeSeparators(paths[i]), Qt::ElideMiddle, 480);
            a->setText(QString("&%1 %2").arg(i + 1).arg(shown).replace("&&", "&"));
            a->setToolTip(paths[i]);
            a->setVisible(true);
        } else {
            // The first entry stands greyed as "Recent File" while the list is empty.
            a->setText(ToQ(m_loc.GetExtString("recent-file-none")));
            a->setVisible(i == 0);
        }
    }
    RefreshCommands();
}

void CMainFrame::RefreshCommands() {
    m_commands->Refresh();
    RefreshModifiedMark();
}

bool CMainFrame::IsPaneShown(QDockWidget* pane) const {
    return !pane->isHidden() || m_panes->IsAutoHidden(pane);
}

void CMainFrame::TogglePane(QDockWidget* pane) {
    if (IsPaneShown(pane)) {
        m_panes->SetAutoHidden(pane, false);
        pane->hide();
    } else {
        pane->show();
        // A pane tabbed with another comes to the front.
        pane->raise();
    }
    RefreshCommands();
}

bool CMainFrame::event(QEvent* e) {
    switch (static_cast<int>(e->type())) {
    case kEventTrayClick: {
        auto* a = static_cast<AppEvent*>(e);
        if (a->WParam() == kTrayIconId)
            OnTrayClick(static_cast<int>(a->LParam()));
        return true;
    }
    case kEventShowLogin:
        OnShow();
        return true;
    case kEventLoginResult:
        OnLoginResult(static_cast<AppEvent*>(e)->WParam() == 1);
        return true;
    default:
        return QMainWindow::event(e);
    }
}

void CMainFrame::OnTrayClick(int reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        QCoreApplication::postEvent(this, new AppEvent(kEventShowLogin));
}

void CMainFrame::EnsureLoginDialog() {
    if (!m_loginDlg)
        m_loginDlg = std::make_unique<CLockDlg>(*m_services.context, m_loc, this);
}

void CMainFrame::OnShow() {
    if (m_closed)
        return;
    EnsureLoginDialog();
    if (m_locked) {
        hide();
        m_loginDlg->showNormal();
        QCoreApplication::postEvent(m_loginDlg.get(), new AppEvent(kEventRefreshLogin));
        m_loginDlg->raise();
        m_loginDlg->activateWindow();
    } else {
        m_loginDlg->hide();
        ShowFrame();
    }
}

void CMainFrame::ShowFrame() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CMainFrame::OnLoginResult(bool loggedIn) {
    if (!loggedIn) {
        m_locked = true;
        close();
        return;
    }
    m_locked = false;
    EnsureLoginDialog();
    m_loginDlg->hide();
    ShowFrame();
    RefreshCommands();
    emit LoggedIn();
}

void CMainFrame::OpenFolder(const QString& folder) {
    QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        MessageBoxes::Instance().Warn(
            this, m_services.appTitle,
            ToQ(FormatText(m_loc.GetExtString("folder-open-failed"), {FromQ(folder)})));
}

void CMainFrame::Lock() {
    m_locked = true;
    hide();
    // Without a tray there would be no way back: the login dialog comes up at once.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !m_tray || !m_tray->isVisible())
        QCoreApplication::postEvent(this, new AppEvent(kEventShowLogin));
}

void CMainFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Shown now, the window lays the panes out in its own size: the saved sizes hold.
    if (m_firstShow && m_layoutRestored && m_services.store)
        WindowLayout::RestorePlacement(*m_services.store, *this);
    if (m_firstShow && !m_layoutRestored) {
        resizeDocks({m_stationPane}, {std::max(200, m_stationPane->DefaultWidth())},
                    Qt::Horizontal);
        resizeDocks({m_outputPane}, {100}, Qt::Vertical);
    }
    m_firstShow = false;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (m_closed || RunCloseSequence())
        e->accept();
    else
        e->ignore();
}

void CMainFrame::ShowStationHealth() {
    const CProjMana* project = m_services.host ? m_services.host->Project() : nullptr;
    if (!project)
        return;
    const int port = const_cast<CProjMana*>(project)->Serial().Port;
    auto ms = [](double value) {
        return value < 0 ? std::string("-") : FromQ(QString::number(value, 'f', 1));
    };
    for (CQorDataBase* station : m_stationPane->Stations()) {
        const StationHealth h = m_trafficPane->Health().Of(port, station->m_nStation);
        QString tip;
        if (h.transactions > 0) {
            const std::string lastFailure =
                h.lastFailureMs > 0
                    ? FromQ(QDateTime::fromMSecsSinceEpoch(h.lastFailureMs).toString("HH:mm:ss"))
                    : std::string("-");
            tip = ToQ(FormatText(m_loc.GetExtString("health-tip"),
                                 {static_cast<int>(h.transactions), static_cast<int>(h.Failures()),
                                  static_cast<int>(h.timeouts), static_cast<int>(h.checksums),
                                  static_cast<int>(h.exceptions), static_cast<int>(h.others),
                                  ms(h.lastResponseMs), ms(h.medianResponseMs), lastFailure}));
            if (h.lineFaults + h.noiseBytes + h.foreignFrames > 0)
                tip += '\n' + ToQ(FormatText(m_loc.GetExtString("health-tip-line"),
                                             {static_cast<int>(h.lineFaults),
                                              static_cast<int>(h.noiseBytes),
                                              static_cast<int>(h.foreignFrames)}));
        }
        m_stationPane->SetStationHealth(station, tip, h.Troubled());
    }
}

bool CMainFrame::RunCloseSequence() {
    if (m_closed)
        return true;
    IFrameHost* host = m_services.host;
    CProjMana* project = host ? host->Project() : nullptr;
    if (m_view && project) {
        const bool stopped = m_view->SelectedStation() != nullptr;
        if (stopped) {
            m_view->SetIgnoreWorkerMessages(true);
            m_view->StopMonitorAll();
        }
        // The program stays with its project: the engine's reports count again.
        auto stay = [this, stopped] {
            if (stopped)
                m_view->SetIgnoreWorkerMessages(false);
            return false;
        };
        if (!m_view->IsPageValid())
            return stay();
        // Unsaved changes are asked about; Cancel (or a save that failed) keeps the program. While
        // locked the question comes over the login dialog, the only window shown.
        QWidget* over = m_locked && m_loginDlg && m_loginDlg->isVisible()
                            ? static_cast<QWidget*>(m_loginDlg.get())
                            : this;
        if (!MayLeaveProject(over, m_loc, m_services.appTitle, *project, m_outputPane))
            return stay();
        // Nothing may point at the stations once they are freed.
        m_stationPane->Clear();
        m_view->ClearStation();
        m_view->SetProject(nullptr);
        host->DropProject();
    }
    if (m_services.store)
        WindowLayout::Save(*m_services.store, *this, *m_panes);
    if (m_tray)
        m_tray->hide();
    if (m_loginDlg)
        m_loginDlg->hide();
    m_closed = true;
    emit Closed();
    return true;
}

void CMainFrame::AskRestart() {
    QString text = ToQ(m_loc.GetTipString("tip-restart-app"));
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const auto answer =
        MessageBoxes::Instance().Show(this, MessageBoxes::Icon::Question, MessageCaption(), text,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        close();
}

void CMainFrame::OnResetUi() {
    if (m_services.host)
        m_services.host->SetResetUi();
    AskRestart();
}

void CMainFrame::OnPreferences() {
    CAppContext& context = *m_services.context;
    CPrefsDlg dlg(context.GetLanguageNames(), context.GetLanguage(), m_loc, this);
    if (dlg.exec() != QDialog::Accepted || !dlg.LanguageChanged())
        return;
    // The window layout stays: what it saves (geometry, the panes and the toolbar by their
    // object names, the collapsed panes) holds no text, and the menus and toolbar take their
    // texts from the language file at every start. Forgetting it here would only throw away the
    // user's arrangement.
    context.SetLanguage(dlg.ChosenName());
    AskRestart();
}

void CMainFrame::OnSerialSettings() {
    CProjMana* project = m_services.host ? m_services.host->Project() : nullptr;
    if (!project)
        return;
    const std::vector<SerialPortInfo> ports = m_services.ports   ? m_services.ports()
                                              : m_services.store ? PresentPorts(*m_services.store)
                                                                 : std::vector<SerialPortInfo>();
    CSerialDlg::AddPortFn addPort;
    if (UserStore* store = m_services.store)
        addPort = [store](const std::string& endpoint) {
            return PortMap(*store).AddEntry(endpoint);
        };
    CSerialDlg dlg(project->Serial(), ports, m_loc, this, addPort);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // OK saves the project, and with it any other change not yet saved: that is asked first.
    const SaveAnswer save = SerialOkSaves(*project);
    if (save == SaveAnswer::Cancel)
        return;
    // A port's line options belong to the port number on this machine, not to the project.
    if (UserStore* store = m_services.store) {
        PortMap map(*store);
        for (const auto& [port, options] : dlg.ChangedOptions())
            map.SetOptions(port, options);
    }
    SerialSettings record = project->Serial();
    record.Port = dlg.Port();
    record.BaudRate = dlg.BaudRate();
    record.Parity = dlg.Parity();
    record.StopBit = dlg.StopBits();
    record.Mode = dlg.Mode();
    if (record.Mode == SerialSettings::kModeAscii)
        record.ByteSize = 7;
    else if (record.Mode == SerialSettings::kModeRtu)
        record.ByteSize = 8;
    // What runs on the line stops, the record takes the new settings and the port closes, in one
    // step under the engine's lock: the next command opens the port with them (and with the
    // port's line options just set), never the old.
    if (CCmdModBus* engine = project->Engine()) {
        if (m_view)
            m_view->StopMonitorAll();
        engine->ChangeLine(record);
    } else {
        project->Serial() = record;
    }
    if (save == SaveAnswer::Save)
        project->Save();
}

SaveAnswer CMainFrame::SerialOkSaves(const CProjMana& project) {
    if (!project.IsModified())
        return SaveAnswer::Save;
    return AskSaveChanges(this, m_loc, m_services.appTitle, project);
}

void CMainFrame::OnClosePort() {
    CProjMana* project = m_services.host ? m_services.host->Project() : nullptr;
    if (project && project->Engine() && project->Engine()->IsLinkOpen())
        project->Engine()->ClosePort();
}

void CMainFrame::OnUserManagement() {
    CUserDlg dlg(*m_services.context, m_loc, this);
    dlg.exec();
}

} // namespace kel
