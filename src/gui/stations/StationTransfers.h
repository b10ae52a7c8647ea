#pragma once
// Moving a station's configuration between the project and its module: download (write, then
// the module's save command), upload (read back into the data object) and factory reset (the
// module restores its factory values, which are then uploaded); and Download All / Upload All,
// which walk the station tree and stop at the first station that fails.
//
// Download and upload run the modal progress dialog while the engine works; its event loop
// delivers the engine's reports, and each finished step of the transfer under way moves the bar.
// The save and reset commands are short blocking waits on the engine's queue. Every outcome is a
// line in the output pane; a failure also closes the progress dialog (see the failure report).

namespace kel {

class CKelToolView;
class CQorDataBase;

class StationTransfers {
public:
    explicit StationTransfers(CKelToolView& view) : m_view(view) {}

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
    // Main menu 32780 / 32781.
    void DownloadAll();
    void UploadAll();

    // The engine's reports, as far as the progress dialog is concerned. A finished step counts
    // only when it is the next step of the transfer under way: reports left over from an earlier
    // operation (the save or reset before it, a command that ran on after a Cancel) must not move
    // the bar, or the dialog would close with the last step still to come.
    void OnStepDone(CQorDataBase* station, int step);
    // Closes the progress dialog when the station's transfer is under way; true when it did.
    bool OnStationFailed(CQorDataBase* station);

    // The station whose download or upload is under way, or null.
    CQorDataBase* UnderWay() const { return m_underWay; }

private:
    // Queues the transfer's five steps and runs the progress dialog; true when all five finished.
    bool RunTransfer(CQorDataBase* station, int kind);
    // Hands the engine's reports that are already waiting to the view now, so that a failure of
    // the save or reset command is told in its place rather than during the next operation.
    void DeliverWaitingReports();
    // The view's project is the one the operation started with and still holds the station (the
    // modal loop lets the program close the project meanwhile, from the tray's Exit).
    bool StillThere(const void* project, const CQorDataBase* station) const;

    CKelToolView& m_view;
    CQorDataBase* m_underWay = nullptr;
    int m_firstStep = 0;
};

} // namespace kel
