#include "app/CKelToolApp.h"

#include "app/RecentFileList.h"
#include "app/SingleInstance.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CProjDlg.h"
#include "dialogs/DialogSupport.h"
#include "engine/LinkCalls.h"
#include "frame/CMainFrame.h"
#include "frame/COutputViewBar.h"
#include "frame/CSiteViewBar.h"
#include "frame/CommandTable.h"
#include "frame/SaveQuestion.h"
#include "frame/WindowLayout.h"
#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "pages/CMonitorHub.h"
#include "pages/CTrendPage.h"
#include "platform/UserStore.h"
#include "project/CProjMana.h"
#include "project/PathHelpers.h"
#include "stations/CKelToolView.h"
#include "stations/StationWorkflows.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace kel {

namespace {

constexpr const char* kProjectExtension = ".kelproj";
// The longest project file path that Open accepts, in characters.
constexpr int kMaxOpenPath = 258;
// How often a file handed over looks again whether the dialog in its way has closed.
constexpr int kHandOverRetryMs = 250;

} // namespace

std::unique_ptr<IMainView> CreateMainView(const PieLang::PieLocalizer& localizer) {
    auto view = std::make_unique<CKelToolView>(localizer);
    InstallStationWorkflows(*view);
    // The Trend tab offers its pictures and data beside the project, as Record Monitoring does.
    const CKelToolView* shown = view.get();
    view->MonitorHub()->Trend()->SetFolder([shown] {
        const CProjMana* project = shown->Project();
        return project ? ToQ(project->GetFolder()) : QString();
    });
    return view;
}

CKelToolApp::CKelToolApp() : CKelToolApp(Options()) {}

CKelToolApp::CKelToolApp(Options options) : m_options(std::move(options)) {}

CKelToolApp::~CKelToolApp() {
    ExitInstance();
}

CKelToolApp::Start CKelToolApp::InitInstance(const QString& fileToOpen) {
    m_pInstance = std::make_unique<SingleInstance>(
        m_options.instanceName.isEmpty() ? SingleInstance::DefaultName() : m_options.instanceName);
    if (!m_pInstance->Claim(fileToOpen))
        return Start::OtherInstance;
    // The program starts locked: the file opens after the first login.
    if (!fileToOpen.isEmpty())
        m_openAfterLogin = FromQ(QDir::toNativeSeparators(fileToOpen));

    if (m_options.locations)
        m_context.Init(*m_options.locations);
    else
        m_context.Init();
    m_context.LoadLanguageDocument();
    m_pLocalizer = std::make_unique<PieLang::PieLocalizer>();
    m_pLocalizer->Attach(m_context.GetLanguageDocument());
    // Standard buttons and file dialogs speak the language of the program's texts.
    m_toolkit.Install(m_pLocalizer->GetLocaleName());

    m_pStore = UserStore::OpenDefault();
    m_pRecent = std::make_unique<RecentFileList>(m_pStore.get());
    m_pRecent->Load();

    m_strAppTitle = ToQ(m_pLocalizer->GetAppTitle());
    SetMessageCaption(m_strAppTitle);

    FrameServices services;
    services.context = &m_context;
    services.localizer = m_pLocalizer.get();
    services.store = m_pStore.get();
    services.host = this;
    services.appTitle = m_strAppTitle;
    services.ports = m_options.ports;
    auto view =
        m_options.makeView ? m_options.makeView(*m_pLocalizer) : CreateMainView(*m_pLocalizer);
    m_pFrame = std::make_unique<CMainFrame>(services, std::move(view));
    RegisterCommands();
    UpdateRecentMenu();
    m_pInstance->SetTarget(m_pFrame.get());
    m_pInstance->SetOpenHandler(
        [this](const QString& path) { OpenFromOutside(FromQ(QDir::toNativeSeparators(path))); });
    if (m_options.quitWhenClosed)
        connect(m_pFrame.get(), &CMainFrame::Closed, qApp, &QCoreApplication::quit,
                Qt::QueuedConnection);
    connect(m_pFrame.get(), &CMainFrame::LoggedIn, this, [this] {
        if (m_openAfterLogin.empty())
            return;
        OpenAsOpenDoes(std::exchange(m_openAfterLogin, std::string()));
    });
    // The frame stays hidden; it shows itself once a login succeeds.
    return Start::Ok;
}

void CKelToolApp::ExitInstance() {
    if (!m_pLocalizer)
        return;
    // The window goes first: it queries texts until its last moment. A project still open here
    // (the window was never closed) is closed without saving, as a failed start would leave it.
    m_pFrame.reset();
    if (m_pProject) {
        m_pProject->Close();
        m_pProject.reset();
    }
    m_context.DeleteLanguageDocument();
    m_context.Release();
    m_pLocalizer.reset();
    if (m_bResetUi && m_pStore)
        WindowLayout::Forget(*m_pStore);
    m_pInstance.reset();
}

void CKelToolApp::RegisterCommands() {
    CommandTable& c = m_pFrame->Commands();
    auto always = [] { return true; };
    auto projectOpen = [this] { return m_pProject != nullptr; };
    c.SetHandler(
        CMainFrame::kCmdNewProject, [this] { NewProject(); }, always);
    c.SetHandler(
        CMainFrame::kCmdOpenProject, [this] { OpenProject(); }, always);
    c.SetHandler(
        CMainFrame::kCmdSaveProject, [this] { SaveProject(); }, projectOpen);
    c.SetHandler(
        CMainFrame::kCmdSaveProjectAs, [this] { SaveProjectAs(); }, projectOpen);
    c.SetHandler(
        CMainFrame::kCmdCloseProject, [this] { CloseProject(); }, projectOpen);
    c.SetHandler(
        CMainFrame::kCmdAbout, [this] { About(); }, always);
    for (int i = 0; i < CMainFrame::kRecentShown; ++i) {
        const int id = CMainFrame::kCmdRecentFirst + i;
        c.SetHandler(
            id, [this, id] { OpenRecentProject(id); },
            [this, i] { return i < static_cast<int>(m_pRecent->Paths().size()); });
    }
}

const std::vector<std::string>& CKelToolApp::RecentFiles() const {
    return m_pRecent->Paths();
}

IMainView* CKelToolApp::View() const {
    return m_pFrame ? m_pFrame->View() : nullptr;
}

void CKelToolApp::UpdateRecentMenu() {
    QStringList paths;
    for (const auto& p : m_pRecent->Paths())
        paths << ToQ(p);
    m_pFrame->SetRecentFiles(paths);
}

void CKelToolApp::Output(const char* key) {
    m_pFrame->OutputPane()->AppendLine(ToQ(m_pLocalizer->GetTipString(key)));
}

void CKelToolApp::Refuse(const char* key) {
    MessageBoxes::Instance().Show(m_pFrame.get(), MessageBoxes::Icon::Question, m_strAppTitle,
                                  ToQ(m_pLocalizer->GetTipString(key)), QMessageBox::Ok);
}

std::unique_ptr<CProjMana> CKelToolApp::MakeProject() {
    return std::make_unique<CProjMana>(nullptr, ProcessLinkCalls());
}

// --- shared steps ---

void CKelToolApp::DiscardProject(bool keepUi) {
    if (!m_pProject)
        return;
    // The tree and the view let go of the stations before they are freed.
    if (!keepUi) {
        m_pFrame->StationPane()->Clear();
        View()->ClearStation();
    }
    View()->SetProject(nullptr);
    m_pProject->Close();
    m_pProject.reset();
    if (!keepUi) {
        m_pFrame->OutputPane()->Clear();
        m_pFrame->UpdateTitle();
    }
}

void CKelToolApp::DropProject() {
    DiscardProject(true);
}

bool CKelToolApp::ConfirmLeaveProject(bool* discarded) {
    if (discarded)
        *discarded = false;
    if (!m_pProject)
        return true;
    // A number still being typed is part of the changes asked about; one that is refused keeps
    // the project (the page shows it).
    if (View() && !View()->IsPageValid())
        return false;
    const bool modified = m_pProject->IsModified();
    if (!MayLeaveProject(m_pFrame.get(), *m_pLocalizer, m_strAppTitle, *m_pProject,
                         m_pFrame->OutputPane()))
        return false;
    if (discarded)
        *discarded = modified && m_pProject->IsModified();
    return true;
}

void CKelToolApp::StopMonitoring() {
    IMainView* view = View();
    if (view && view->SelectedStation()) {
        view->SetIgnoreWorkerMessages(true);
        view->StopMonitorAll();
    }
}

void CKelToolApp::EndCommand() {
    // With a project in place the engine's reports count again; without one (closed, or lost on
    // a failure after the old one was discarded) they stay ignored until one is.
    if (m_pProject)
        View()->SetIgnoreWorkerMessages(false);
    m_pFrame->RefreshCommands();
}

void CKelToolApp::ProjectInPlace(const std::string& path) {
    m_pRecent->Add(path);
    UpdateRecentMenu();
    m_pFrame->UpdateTitle();
}

// --- commands ---

void CKelToolApp::NewProject() {
    StopMonitoring();
    if (!ConfirmLeaveProject())
        return EndCommand();
    bool ok = false;
    CProjDlg dlg(m_context, *m_pLocalizer, m_pFrame.get());
    if (dlg.exec() == QDialog::Accepted) {
        DiscardProject(false);
        m_pProject = MakeProject();
        const std::string file = SetTrailingBackslash(dlg.Path()) + dlg.Name() + kProjectExtension;
        m_pProject->Init(file, dlg.Description(), dlg.Path());
        if (m_pProject->CreateProjectFiles() && m_pProject->Save()) {
            View()->SetProject(m_pProject.get());
            ProjectInPlace(file);
            ok = true;
        } else {
            m_pProject.reset();
        }
    }
    Output(ok ? "new-proj-ok" : "new-proj-error");
    EndCommand();
}

void CKelToolApp::OpenProject() {
    StopMonitoring();
    bool discarded = false;
    if (!ConfirmLeaveProject(&discarded))
        return EndCommand();
    // Start where the last project lives, which is where the user most likely keeps the others.
    QString folder;
    if (!m_pRecent->Paths().empty())
        folder = ToQ(FolderOf(FolderOf(m_pRecent->Paths().front())));
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString filter = ToQ(m_pLocalizer->GetTipString("tip-proj-type")) + " (*" +
                           kProjectExtension + ");;" +
                           ToQ(m_pLocalizer->GetExtString("filter-all-files"));
    const QString path = MessageBoxes::Instance().OpenFile(
        m_pFrame.get(), ToQ(m_pLocalizer->GetExtString("open-project-title")), folder, filter);
    const bool ok =
        !path.isEmpty() && OpenChosenFile(FromQ(QDir::toNativeSeparators(path)), discarded);
    Output(ok ? "open-proj-ok" : "open-proj-error");
    EndCommand();
}

bool CKelToolApp::OpenChosenFile(const std::string& path, bool reload) {
    if (ToQ(path).size() > kMaxOpenPath) {
        MessageBoxes::Instance().Show(m_pFrame.get(), MessageBoxes::Icon::Warning, m_strAppTitle,
                                      ToQ(m_pLocalizer->GetTipString("open-proj-errorpath")),
                                      QMessageBox::Ok);
        return false;
    }
    return OpenProjectFile(path, reload);
}

void CKelToolApp::OpenAsOpenDoes(const std::string& path) {
    StopMonitoring();
    bool discarded = false;
    if (!ConfirmLeaveProject(&discarded))
        return EndCommand();
    Output(OpenChosenFile(path, discarded) ? "open-proj-ok" : "open-proj-error");
    EndCommand();
}

void CKelToolApp::OpenFromOutside(const std::string& path) {
    if (!m_pFrame || path.empty())
        return;
    if (m_pFrame->IsLocked()) {
        m_openAfterLogin = path; // the frame shows the login; the file opens after it
        return;
    }
    // One project is open at a time: of files handed over in quick succession the last one
    // counts.
    m_openFromOutside = path;
    QTimer::singleShot(0, this, &CKelToolApp::OpenHandedOverFile);
}

void CKelToolApp::OpenHandedOverFile() {
    if (m_openFromOutside.empty())
        return;
    // Not on top of a dialog the user is in (nor of Open's own question for a file handed over
    // before): the file waits until it is closed, as the user would have to for Open.
    if (m_handingOver || QApplication::activeModalWidget()) {
        QTimer::singleShot(kHandOverRetryMs, this, &CKelToolApp::OpenHandedOverFile);
        return;
    }
    m_handingOver = true;
    OpenAsOpenDoes(std::exchange(m_openFromOutside, std::string()));
    m_handingOver = false;
}

bool CKelToolApp::OpenProjectFile(const std::string& path, bool reload) {
    if (!reload && m_pProject && m_pProject->GetFilePath() == path)
        return true;
    DiscardProject(false);
    m_pProject = MakeProject();
    m_pProject->Init(path, std::string(), std::string());
    ProjectLoadReport report;
    if (!m_pProject->Load(&report)) {
        m_pProject.reset();
        // Which file, where in it and what the program would have needed there.
        MessageBoxes::Instance().Show(m_pFrame.get(), MessageBoxes::Icon::Warning, m_strAppTitle,
                                      ToQ(ProjectLoadErrorText(report.error, *m_pLocalizer)),
                                      QMessageBox::Ok);
        return false;
    }
    // A station the project names but that could not be loaded would otherwise vanish without a
    // word, and from the file too at the next save.
    for (const SkippedSite& s : report.skipped)
        m_pFrame->OutputPane()->AppendLine(
            ToQ(FormatText(m_pLocalizer->GetExtString("site-skipped"),
                           {s.num, s.name, m_pLocalizer->GetExtString(SkippedSiteKey(s.reason))})));
    for (const ProjectLoadNotice& n : report.notices)
        m_pFrame->OutputPane()->AppendLine(ToQ(ProjectLoadNoticeText(n, *m_pLocalizer)));
    View()->SetProject(m_pProject.get());
    m_pFrame->FillStationTree(*m_pProject);
    ProjectInPlace(path);
    return true;
}

void CKelToolApp::OpenRecentProject(int commandId) {
    const int index = commandId - CMainFrame::kCmdRecentFirst;
    if (index < 0 || index >= static_cast<int>(m_pRecent->Paths().size()))
        return;
    const std::string entry = m_pRecent->Paths()[static_cast<std::size_t>(index)];
    if (m_pProject && m_pProject->GetFilePath() == entry)
        return;
    StopMonitoring();
    if (!ConfirmLeaveProject())
        return EndCommand();
    if (OpenProjectFile(entry)) {
        Output("open-proj-ok");
    } else {
        // The entry's file is gone (or unreadable): it leaves the menu.
        m_pRecent->Remove(index);
        UpdateRecentMenu();
        Output("open-proj-error");
    }
    EndCommand();
}

void CKelToolApp::SaveProject() {
    if (!m_pProject || !View() || !View()->IsPageValid())
        return;
    Output(m_pProject->Save() ? "save-proj-ok" : "save-proj-error");
}

void CKelToolApp::CloseProject() {
    if (!m_pProject || !View())
        return;
    StopMonitoring();
    // Cancel, or a save that failed, leaves the project open.
    if (ConfirmLeaveProject())
        DiscardProject(false);
    EndCommand();
}

void CKelToolApp::SaveProjectAs() {
    if (!m_pProject || !View())
        return;
    StopMonitoring();
    // A number still being typed goes with the project; a refused one keeps it where it is.
    if (!View()->IsPageValid())
        return EndCommand();
    const QString filter =
        ToQ(m_pLocalizer->GetTipString("tip-proj-type")) + " (*" + kProjectExtension + ")";
    const QString start = ToQ(FolderOf(m_pProject->GetFolder()));
    const QString chosen =
        MessageBoxes::Instance().SaveFile(m_pFrame.get(), QString(), start, filter);
    if (chosen.isEmpty())
        return EndCommand();

    // The project moves into a folder of its own, named like the chosen file.
    const std::string p = FromQ(QDir::toNativeSeparators(chosen));
    const std::string ext = kProjectExtension;
    const bool hasExt = p.size() > ext.size() &&
                        QString::fromStdString(p.substr(p.size() - ext.size()))
                                .compare(QString::fromStdString(ext), Qt::CaseInsensitive) == 0;
    const std::string base = hasExt ? p.substr(0, p.size() - ext.size()) : p;
    const std::string title = FileTitleOf(p);
    bool ok = false;
    if (!CProjDlg::IsValidProjectName(ToQ(title))) {
        Refuse("proj-name-invalid");
    } else if (!CreateFolderChain(base)) {
        Refuse("proj-dir-createfailed");
    } else if (FileExists(base + kProjectExtension)) {
        Refuse("proj-is-exists");
    } else {
        // Only the new place is written: the project's old files stay as the user last saved
        // them, unsaved changes included or not.
        ok = RehomeProject(SetTrailingBackslash(base) + title + kProjectExtension);
    }
    Output(ok ? "save-proj-ok" : "save-proj-error");
    EndCommand();
}

bool CKelToolApp::RehomeProject(const std::string& newPath) {
    const std::string oldPath = m_pProject->GetFilePath();
    m_pProject->Init(newPath, std::string(), std::string());
    if (m_pProject->CreateProjectFiles() && m_pProject->Save()) {
        ProjectInPlace(newPath);
        return true;
    }
    m_pProject->Init(oldPath, std::string(), std::string());
    return false;
}

void CKelToolApp::About() {
    CAboutDlg dlg(*m_pLocalizer, m_pFrame.get());
    dlg.exec();
}

} // namespace kel
