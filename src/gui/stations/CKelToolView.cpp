/*
 * The main view stacks two buttons sharing one station menu, a label naming the selected station,
 * and a scrolled host area holding the configuration pages, the monitor pages and an empty-project
 * hint, of which ShowPage shows at most one according to m_pageMode. Commands go through
 * RunCommand, which asks IsCommandEnabled (a registered rule first, then built-in checks on the
 * project and the selection) before calling the handler registered for the id. Tree selection,
 * SetProject, AdoptStation and ResetSelection keep the config hub, the monitor hub and m_selected
 * on the same station. Engine reports arrive as events and are handed to m_onReport, and one
 * global pointer makes the view reachable through Current().
 */
#include "stations/CKelToolView.h"

#include "common/AppEvents.h"
#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "common/ThreadHandoff.h"
#include "i18n/PieLocalizer.h"
#include "link/ModbusLink.h"
#include "pages/CConfigHub.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "pages/CProgDlg.h"
#include "project/CProjMana.h"
#include "stations/EngineEventPoster.h"
#include "stations/StationLabel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kel {

namespace {

// The view Current() returns: set at the end of the constructor and cleared by the destructor only
// while it still points at that view.
CKelToolView* g_mainView = nullptr;

// Menu 321: the station menu. The texts come from the language file's "OneSite" section; these
// are only what shows if a language file lacks an entry.
const struct {
    int id;
    const char* fallback;
    // When true, a separator follows the item in the menu.
    bool separatorAfter;
} kSiteMenu[] = {
    {CKelToolView::kCmdSiteModify, "Modify Station", false},
    {CKelToolView::kCmdSiteDelete, "Delete Station", false},
    {CKelToolView::kCmdSiteReset, "Reset Station Settings", true},
    {CKelToolView::kCmdSiteDownload, "Download", false},
    {CKelToolView::kCmdSiteUpload, "Upload", true},
    {CKelToolView::kCmdSiteResetBfm, "Restore BFM to Factory Settings", false},
};

// Commands that need only an open project; kCmdStopRecording is listed, but IsCommandEnabled
// decides it before this check is reached.
bool IsMainMenuStationCommand(int id) {
    switch (id) {
    case CKelToolView::kCmdAddStation:
    case CKelToolView::kCmdModifyStation:
    case CKelToolView::kCmdDeleteStation:
    case CKelToolView::kCmdDownloadAll:
    case CKelToolView::kCmdUploadAll:
    case CKelToolView::kCmdStartMonitorAll:
    case CKelToolView::kCmdStopMonitorAll:
    case CKelToolView::kCmdResetAll:
    case CKelToolView::kCmdFindModules:
    case CKelToolView::kCmdCompareAll:
    case CKelToolView::kCmdRecordMonitoring:
    case CKelToolView::kCmdStopRecording:
        return true;
    default:
        return false;
    }
}

// Relies on the site menu ids forming one contiguous range from kCmdSiteModify to
// kCmdSiteResetBfm; an id outside it gets no selection check and stays disabled.
bool IsSiteMenuCommand(int id) {
    return id >= CKelToolView::kCmdSiteModify && id <= CKelToolView::kCmdSiteResetBfm;
}

} // namespace

CKelToolView::CKelToolView(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QWidget(parent), m_loc(loc) {
    m_configButton = new QPushButton(this);
    SetCtrlId(m_configButton, kIdConfigButton);
    m_monitorButton = new QPushButton(this);
    SetCtrlId(m_monitorButton, kIdMonitorButton);
    m_label = new QLabel(this);
    SetCtrlId(m_label, kIdLabel);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_label->setPalette(pal);

    auto* hostArea = new QWidget(this);
    SetCtrlId(hostArea, kIdHostArea);
    m_config = new CConfigHub(loc, hostArea);
    m_monitor = new CMonitorHub(loc, hostArea);
    // What to do first in a project without stations, where the pages have nothing to show.
    m_emptyHint = new QLabel(ToQ(loc.GetExtString("empty-project-hint")), hostArea);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setContentsMargins(24, 24, 24, 24);
    // About 80 average characters wide, so the wrapped hint keeps a readable line length whatever
    // the host area's width.
    m_emptyHint->setFixedWidth(m_emptyHint->fontMetrics().averageCharWidth() * 80);
    m_emptyHint->hide();
    auto* hosts = new QVBoxLayout(hostArea);
    hosts->setContentsMargins(0, 0, 0, 0);
    hosts->addWidget(m_config);
    hosts->addWidget(m_monitor);
    // Stretch 1 and centred, so the hint takes the free space when both hubs are hidden.
    hosts->addWidget(m_emptyHint, 1, Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(m_configButton);
    top->addWidget(m_monitorButton);
    top->addWidget(m_label, 1);
    // The pages' own least sizes must not push the panes around the view (the output pane would
    // shrink when the first page opens and stay so): in a view smaller than a page, the page
    // scrolls instead.
    auto* pages = new QScrollArea(this);
    pages->setFrameShape(QFrame::NoFrame);
    // The host area follows the view's size and scrolls only once the view is smaller than its
    // least size.
    pages->setWidgetResizable(true);
    pages->setWidget(hostArea);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(pages, 1);

    m_progress = new CProgDlg(loc, this);

    m_siteMenu = new QMenu(this);
    for (const auto& item : kSiteMenu) {
        // The fallback text; ApplySiteMenu below replaces it where the language file has an entry.
        QAction* action = m_siteMenu->addAction(QString::fromLatin1(item.fallback));
        SetCmdId(action, item.id);
        const int id = item.id;
        // The id is captured by value; RunCommand checks enablement again, so an action left
        // enabled after the state changed does nothing.
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        if (item.separatorAfter)
            m_siteMenu->addSeparator();
    }
    QtMenuTarget menuTarget(m_siteMenu);
    m_loc.ApplySiteMenu(&menuTarget);
    // Enablement is worked out each time the menu opens, from the current rules, project and
    // selection, so nothing has to update the actions when these change; actions without an id
    // (CmdId 0) are left as they are.
    connect(m_siteMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_siteMenu->actions())
            if (const int id = CmdId(action))
                action->setEnabled(IsCommandEnabled(id));
    });
    m_configButton->setMenu(m_siteMenu);
    // Both buttons open the same menu; ShowPage shows at most one of them.
    m_monitorButton->setMenu(m_siteMenu);

    QtDialogTarget target(this);
    m_loc.ApplyDialog(&target, "MainDlg");
    // Cleared after ApplyDialog, so any title it set does not show.
    setWindowTitle(QString());
    for (QPushButton* b : {m_configButton, m_monitorButton})
        b->setMinimumWidth(std::max(b->sizeHint().width(), fontMetrics().averageCharWidth() * 18));

    // A default handler; SetCommandHandler for the same id replaces it.
    m_commands[kCmdStopMonitorAll] = [this] { StopMonitorAll(); };

    g_mainView = this;
    // From here engine events are posted to this view; ShowPage runs last so the first look
    // matches the empty selection.
    EngineEventPoster::Instance().SetReceiver(this);
    ShowPage();
}

CKelToolView::~CKelToolView() {
    // Set first, so a report event still delivered during teardown is dropped by event().
    m_ignoreWorkerMessages = true;
    EngineEventPoster::Instance().ClearReceiver(this);
    if (g_mainView == this)
        g_mainView = nullptr;
}

ModbusLink& CKelToolView::Link() const {
    // A link set on the view takes the place of the shared instance.
    return m_link ? *m_link : ModbusLink::Instance();
}

CKelToolView* CKelToolView::Current() {
    return g_mainView;
}

// For the same project nothing is reset, but AttachEngine still runs, so calling again re-attaches
// the engine.
void CKelToolView::SetProject(CProjMana* project) {
    if (project != m_project) {
        // The old project's data objects are going away with it.
        ResetSelection();
        m_project = project;
        ShowPage();
    }
    AttachEngine();
}

void CKelToolView::AttachEngine() {
    if (m_project && m_project->Engine())
        m_project->Engine()->Attach(&EngineEventPoster::Instance(), &m_project->Serial());
}

void CKelToolView::ResetSelection() {
    m_config->SetStation(nullptr);
    m_monitor->SetCurrentObject(nullptr);
    m_monitor->Refresh();
    m_pageMode = kModeNone;
    m_selected = nullptr;
    m_monitorPageShown = false;
    ShowPage();
}

void CKelToolView::ClearStation() {
    ResetSelection();
}

void CKelToolView::AdoptStation(CQorDataBase* station) {
    if (!station) {
        ResetSelection();
        return;
    }
    m_selected = station;
    m_config->SetStation(station);
    m_monitor->SetCurrentObject(station);
    m_monitor->Refresh();
    ShowPage();
}

void CKelToolView::RevealOutput() {
    QWidget* frame = window();
    if (!frame || frame == this)
        return;
    for (QAction* action : frame->findChildren<QAction*>()) {
        if (CmdId(action) != kCmdOutputPane)
            continue;
        // The command's check mark says whether the pane is on screen (or pinned away).
        if (action->isCheckable() && !action->isChecked() && action->isEnabled())
            action->trigger();
        return;
    }
}

void CKelToolView::OnTreeSelectionChanging(const TreeItemRef& previous, const TreeItemRef& next) {
    if (!m_project || !next.station)
        return;
    CQorDataBase* station = next.station;
    // The station item keeps the current mode only for the station already selected; for example,
    // clicking the selected station while in kModeMonitor stays in kModeMonitor, while any other
    // station opens in kModeConfig.
    int wanted = kModeConfig;
    if (next.page == TreeItemRef::kPageStation)
        wanted = station == m_selected ? m_pageMode : kModeConfig;
    else
        wanted = next.page == TreeItemRef::kPageMonitor ? kModeMonitor : kModeConfig;
    // A station the project no longer holds changes nothing, not even the page.
    if (!m_project->IsLiveStation(station))
        return;
    // A refused entry on the configuration pages keeps the station and the page.
    if (m_pageMode == kModeConfig && !m_config->IsPageValid())
        return;

    if (station != m_selected) {
        m_selected = station;
        m_config->SetStation(station);
        m_monitor->SetCurrentObject(station);
        m_monitor->Refresh();
    }
    m_pageMode = wanted;
    m_monitorPageShown = false;
    ShowPage();

    // True only after ShowPage in kModeMonitor has shown the monitor hub.
    if (m_monitor->isVisibleTo(this)) {
        m_monitorPageShown = true;
        // Coming onto the monitor page from elsewhere: poll the station at once rather than
        // waiting for the cycle to come round.
        const bool fromMonitorPage = previous.page == TreeItemRef::kPageMonitor;
        // Only when coming from another station's non-monitor item, onto a station being
        // monitored, with an engine to post to.
        if (previous.station && !fromMonitorPage && station->m_bMonitoring && m_project->Engine())
            m_project->Engine()->Post(station, kCmdMonitor, true);
    }
}

void CKelToolView::ShowPage() {
    m_label->setText(LabelOf(m_selected));
    switch (m_pageMode) {
    case kModeMonitor:
        m_configButton->hide();
        m_monitorButton->show();
        m_config->hide();
        m_monitor->show(); // on the tab the user chose last (the grid or the trend)
        break;
    case kModeConfig:
        m_configButton->show();
        m_monitorButton->hide();
        m_config->show();
        m_config->setCurrentIndex(0);
        m_monitor->hide();
        break;
    default:
        m_configButton->hide();
        m_monitorButton->hide();
        m_config->hide();
        m_monitor->hide();
        break;
    }
    // Shown only with no page mode and an open project that has no stations.
    m_emptyHint->setVisible(m_pageMode == kModeNone && m_project && m_project->Stations().empty());
}

QString CKelToolView::LabelOf(const CQorDataBase* station) const {
    return StationLabel(m_project, station, m_loc);
}

void CKelToolView::AppendOutput(const QString& line) {
    if (m_output)
        m_output->AppendLine(line);
}

bool CKelToolView::IsCommandEnabled(int commandId) const {
    const auto rule = m_rules.find(commandId);
    // A rule returning false disables any command; one returning true enables nothing by itself,
    // as the checks below still apply.
    if (rule != m_rules.end() && rule->second && !rule->second())
        return false;
    // A recording can be ended whatever became of its project.
    if (commandId == kCmdStopRecording)
        return rule != m_rules.end();
    if (IsMainMenuStationCommand(commandId))
        return m_project != nullptr;
    if (IsSiteMenuCommand(commandId) || commandId == kCmdCompareStation)
        return m_project != nullptr && m_selected != nullptr;
    // Any other id is disabled, so a handler set for an unlisted id never runs through RunCommand.
    return false;
}

void CKelToolView::RunCommand(int commandId) {
    if (!IsCommandEnabled(commandId))
        return;
    const auto it = m_commands.find(commandId);
    if (it != m_commands.end() && it->second)
        it->second();
}

void CKelToolView::SetCommandHandler(int commandId, std::function<void()> handler) {
    m_commands[commandId] = std::move(handler);
}

void CKelToolView::SetCommandRule(int commandId, std::function<bool()> rule) {
    m_rules[commandId] = std::move(rule);
}

void CKelToolView::StopMonitorAll() {
    // Silence the line: nothing queued runs any more. The command under way finishes; its
    // report, for a station no longer monitored, neither feeds the rounds nor opens a box.
    if (m_project && m_project->Engine())
        m_project->Engine()->ClearQueue();
    // Every other operation begins here too: a line saying that something stopped is only
    // true when monitoring ran.
    bool anyMonitored = false;
    if (m_project)
        for (auto& entry : m_project->Stations())
            anyMonitored = anyMonitored || entry.second->m_bMonitoring;
    if (anyMonitored)
        AppendOutput(ToQ(m_loc.GetTipString("tip-monitor-stop")));
    if (m_progress->isVisible())
        QMetaObject::invokeMethod(m_progress, "close", Qt::QueuedConnection);
    if (m_project)
        for (auto& entry : m_project->Stations()) {
            // Clearing the no-answer time and line problem as well makes a later start of
            // monitoring begin without stale status.
            entry.second->m_bMonitoring = 0;
            entry.second->m_noAnswerSinceMs = 0;
            entry.second->m_lineProblem.clear();
        }
    if (m_tree) {
        // Marks appended to a station's tree text; the first one found cuts the text back to the
        // name before it.
        const QString marks[] = {ToQ(m_loc.GetSpeString("monitoring")),
                                 ToQ(m_loc.GetExtString("tree-port-not-open")),
                                 ToQ(m_loc.GetExtString("tree-wrong-model"))};
        for (CQorDataBase* station : m_tree->Stations()) {
            // Tree stations are cleared too, covering any the project's station map does not hold.
            station->m_bMonitoring = 0;
            m_tree->SetStationImage(station, IStationTree::kImageStation);
            const QString text = m_tree->StationText(station);
            for (const QString& mark : marks) {
                // An empty mark (a language file lacking it) is skipped, since indexOf of an empty
                // string matches at 0 and would erase the whole text.
                const int at = mark.isEmpty() ? -1 : text.indexOf(mark);
                if (at >= 0) {
                    m_tree->SetStationText(station, text.left(at));
                    break;
                }
            }
        }
    }
    if (m_monitor->isVisibleTo(this)) {
        CMonitorDlg* page = m_monitor->Page();
        page->ClearStatus();
        if (CQorDataBase* shown = page->Current())
            if (page->Grid()->SetHeaderHighlight(shown->m_bMonitoring))
                page->update();
    }
}

bool CKelToolView::IsPageValid() {
    return m_config->IsPageValid();
}

bool CKelToolView::event(QEvent* event) {
    const int type = static_cast<int>(event->type());
    if (type == kEventQueueSave) {
        // Sent by the workflows on this thread, so the station is the caller's live one.
        auto* app = static_cast<AppEvent*>(event);
        CQorDataBase* station = app->Station();
        if (m_project && m_project->Engine() && m_project->IsLiveStation(station))
            m_project->Engine()->Post(station, static_cast<int>(app->LParam()));
        return true;
    }
    if (type != kEventCommandDone && type != kEventCommandFailed)
        return QWidget::event(event);
    // Runs for every done or failed event, before the checks that may drop it.
    KEL_HANDOFF_ACQUIRE(event);
    // Events arriving during teardown, without a project or without a report handler, are consumed
    // and dropped rather than passed to QWidget.
    if (m_ignoreWorkerMessages || !m_project || !m_onReport)
        return true;
    m_onReport(static_cast<EngineReportEvent*>(event)->Report());
    return true;
}

} // namespace kel
