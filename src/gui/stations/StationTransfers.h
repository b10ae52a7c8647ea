#pragma once
// Moving a station's configuration between the project and its module in the desktop program:
// the menu commands, the question before a factory reset and the progress dialog around the
// shared transfer workflows (StationFlows): download (write, then the module's save command),
// upload (read back into the data object), factory reset (the module restores its factory
// values, which are then uploaded), and Download All / Upload All, which walk the station tree
// and stop at the first station that fails.
//
// What an upload brings into the project is saved at once, over the project's files, which are
// first kept as one backup generation (ProjectBackup.h); a backup that fails keeps that save
// from happening and says so. A station whose upload ended short keeps the project's values.
//
// Download and upload run the modal progress dialog while the engine works; its event loop
// delivers the engine's reports, and each finished step of the transfer under way moves the bar.
// Download All and Upload All keep the one dialog up from the first station to the end. The
// module's save and factory reset commands are awaited in an event loop that takes no input:
// the window stays alive while the line works.

#include <functional>
#include <vector>

class QEventLoop;

namespace kel {

class CKelToolView;
class CProjMana;
class CQorDataBase;
class StationFlows;
class TransferTracker;

class StationTransfers {
public:
    StationTransfers(CKelToolView& view, StationFlows& flows) : m_view(view), m_flows(flows) {}

    // True when the configuration reached the module (its save is reported separately), false
    // when a command failed or the user cancelled.
    bool Download(CQorDataBase* station);
    // True when the module's configuration is in the data object.
    bool Upload(CQorDataBase* station);
    // Station menu 32798: asks first; resets the selected station's module and uploads it.
    void FactoryReset();
    // Station menu 32796 / 32797: the selected station, after silencing the line.
    void DownloadSelected();
    void UploadSelected();
    // Main menu 32780 / 32781. Upload All asks first, naming the number of stations.
    void DownloadAll();
    void UploadAll();
    // Compare with Module (the selected station) and Compare All: the modules are read into
    // scratch objects, the differences shown, and the user's choice carried out: download the
    // project's values, or take the modules' values into the project and save it.
    void CompareSelected();
    void CompareAll();

    // The progress dialog for a transfer the workflows run: set up, then modal until the
    // transfer ends or the user cancels.
    void RunProgress(const TransferTracker& transfer);
    void StepProgress();
    void CloseProgress();
    // A run over several stations ended: the dialog kept up between its stations closes.
    void EndProgress();

private:
    void Compare(const std::vector<CQorDataBase*>& stations);
    // Runs an upload workflow over these stations; those whose upload did not go through get
    // their values back, and when any took its module's values the project is saved over.
    void UploadAndSave(const std::vector<CQorDataBase*>& stations,
                       const std::function<void()>& run);
    // Backs the project's files up, then saves over them; the output says how it went.
    void SaveOver(CProjMana& project);

    CKelToolView& m_view;
    StationFlows& m_flows;
    // Where the module being read stands in Compare All (1-based, of m_compareCount); 0, 0
    // outside it and for Compare with Module.
    int m_comparePosition = 0;
    int m_compareCount = 0;
    void AwaitOneStep(const TransferTracker& transfer);
    // The loop awaiting a save or a reset, while one runs.
    QEventLoop* m_quietWait = nullptr;
};

} // namespace kel
