#pragma once
// The program: one instance per user, the settings and the language, the main window, and the
// open project with the File menu's project commands (New, Open, Save, Save As, Close, the
// recent projects, Exit) and About.
//
// Start-up order: the single-instance check; settings, users and the language catalogue; the
// language document and the localizer; the per-user store with the recent projects; the title
// from the language file; the main frame with its view (hidden: it shows itself after a login).
// At exit: the language document and the settings are released, and a requested Reset UI
// deletes the saved window layout.

#include "common/ToolkitTranslations.h"
#include "frame/FrameHost.h"
#include "i18n/PieLocalizer.h"
#include "settings/CAppContext.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kel {

class CMainFrame;
class CProjMana;
class IMainView;
class ILinkCalls;
class RecentFileList;
class SingleInstance;
class UserStore;

// The main view the program runs with.
std::unique_ptr<IMainView> CreateMainView(const PieLang::PieLocalizer& localizer);

class CKelToolApp : public QObject, public IFrameHost {
    Q_OBJECT
public:
    struct Options {
        // The single-instance name; empty: the standard one for this user.
        QString instanceName;
        // Where the Languages folder is looked for; empty: beside the executable, then installed.
        std::optional<CAppContext::Locations> locations;
        // The view; empty: CreateMainView.
        std::function<std::unique_ptr<IMainView>(const PieLang::PieLocalizer&)> makeView;
        // The serial ports offered; empty: the port map's devices present now.
        std::function<std::vector<SerialPortInfo>()> ports;
        // Whether the end of the close sequence quits the event loop.
        bool quitWhenClosed = true;
    };
    enum class Start { Ok, OtherInstance };

    CKelToolApp();
    explicit CKelToolApp(Options options);
    ~CKelToolApp() override;

    // With a file (an absolute path), that project opens after the login; when the program runs
    // already, the file is handed to it instead (Start::OtherInstance).
    Start InitInstance(const QString& fileToOpen = QString());
    void ExitInstance();

    // --- project commands ---
    void NewProject();
    void OpenProject();
    void OpenRecentProject(int commandId);
    void SaveProject();
    void SaveProjectAs();
    void CloseProject();
    void About();
    // Opens the project file (nothing when it is the open project's file, unless `reload`: its
    // unsaved changes were just given up, so the file is read again); false on failure.
    bool OpenProjectFile(const std::string& path, bool reload = false);
    // Opens this project file right after the next successful login (a file the program was
    // started with, the demo mode's project), as Open would.
    void OpenAfterLogin(const std::string& path) { m_openAfterLogin = path; }
    // A file given from outside (a later start of the program with a file): opened as Open
    // opens the file chosen in its dialog, or after the next login while the program is locked.
    void OpenFromOutside(const std::string& path);

    // --- IFrameHost ---
    CProjMana* Project() const override { return m_pProject.get(); }
    void DropProject() override;
    void SetResetUi() override { m_bResetUi = true; }

    CMainFrame* Frame() const { return m_pFrame.get(); }
    CAppContext& Context() { return m_context; }
    const PieLang::PieLocalizer& Localizer() const { return *m_pLocalizer; }
    // The toolkit's texts, in the language of the language file in use.
    const ToolkitTranslations& Toolkit() const { return m_toolkit; }
    const QString& AppTitle() const { return m_strAppTitle; }
    bool ResetUi() const { return m_bResetUi; }
    const std::vector<std::string>& RecentFiles() const;
    SingleInstance* Instance() const { return m_pInstance.get(); }

private:
    void RegisterCommands();
    void DiscardProject(bool keepUi);
    // Whether the open project may be left: a pending entry taken, and unsaved changes saved or
    // given up as the user answers "Save changes to NAME?". `discarded`: changes were given up.
    bool ConfirmLeaveProject(bool* discarded = nullptr);
    // Open's steps once the file is known: the monitoring stopped, unsaved changes asked about,
    // the file opened, and the output told how it went.
    void OpenAsOpenDoes(const std::string& path);
    // Opens a chosen file, refusing a path too long to be a project's; false on failure.
    bool OpenChosenFile(const std::string& path, bool reload = false);
    // Opens the file last handed over by a later start, once no dialog is in the way.
    void OpenHandedOverFile();
    // Stops monitoring before a project change, when a station is selected.
    void StopMonitoring();
    // A project is in place (new, opened, or the same kept): the view hears the engine again.
    void EndCommand();
    std::unique_ptr<CProjMana> MakeProject();
    void ProjectInPlace(const std::string& path);
    bool RehomeProject(const std::string& newPath);
    void Output(const char* key);
    void Refuse(const char* key);
    void UpdateRecentMenu();
    IMainView* View() const;

    Options m_options;
    std::unique_ptr<SingleInstance> m_pInstance;
    CAppContext m_context;
    std::unique_ptr<PieLang::PieLocalizer> m_pLocalizer;
    ToolkitTranslations m_toolkit;
    std::unique_ptr<UserStore> m_pStore;
    std::unique_ptr<RecentFileList> m_pRecent;
    QString m_strAppTitle;
    bool m_bResetUi = false;
    std::unique_ptr<CProjMana> m_pProject;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::string m_openAfterLogin;
    std::string m_openFromOutside; // handed over while unlocked, not yet opened
    bool m_handingOver = false;
};

} // namespace kel
