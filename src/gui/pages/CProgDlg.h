#pragma once
// The modal progress dialog of a download or an upload of one station (dialog 322), also of
// reading a module to compare it with the project. The owner
// sets the number of steps, the mode and the station number, runs it, and calls Step for every
// step the command worker reports; after the last step it closes itself with OK. Cancel, Escape
// and the window's close button end it with Cancel.
//
// In a run over several stations (Download All, Upload All) a station that completes ends the
// run of the dialog but leaves the window up for the next station, so it does not vanish and
// come back between stations; the owner closes it with Finish when the whole run is over.

#include <QDialog>

class QEventLoop;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kel {
namespace PieLang {
class PieLocalizer;
}

class CProgDlg : public QDialog {
    Q_OBJECT
public:
    enum { kIdCancel = 2, kIdGroup = 1050, kIdBar = 1051, kIdPercent = 1052 };
    // kCompareRead: an upload into a scratch object, to compare the module with the project.
    enum Mode { kDownload = 1, kUpload = 2, kCompareRead = 3 };

    CProgDlg(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);

    // Set before running: the number of Step calls that complete the operation (at least 1),
    // the mode and the station number shown in the group box; in a run over several stations
    // also where this one stands ("station 2 of 5").
    void SetUp(int totalSteps, int mode, int station, int position = 0, int count = 0);
    int TotalSteps() const { return m_total; }
    int Mode() const { return m_mode; }
    int StationNumber() const { return m_station; }
    // The group box's text as shown.
    QString GroupText() const;

    // Runs the dialog modally; Accepted after the last step, Rejected otherwise.
    int exec() override;
    // Ends a run with this result (the last step, Cancel, Escape, the close button). The window
    // closes, unless the run completed a station that is not the last of a run over several.
    void done(int result) override;
    // Whether a run is under way (a step then counts).
    bool IsRunning() const { return m_loop != nullptr; }
    // Closes a window left up between the stations of a run over several.
    void Finish();

    // One step done: the bar goes to (100 / total) x steps done, integer division first; at the
    // last step the dialog ends with OK.
    void Step();
    int Percent() const { return m_percent; }
    int StepsDone() const { return m_counter; }

    // What a new window of the dialog starts with: the texts, bar at 0, centred on the screen.
    void InitDialog();

    ~CProgDlg() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // In a run over several stations, a station follows this one.
    bool MoreToCome() const { return m_count > 1 && m_position < m_count; }

    const PieLang::PieLocalizer& m_loc;
    QGroupBox* m_group;
    QProgressBar* m_bar;
    QLabel* m_percentText;
    QPushButton* m_cancel;
    int m_total = 1;
    int m_mode = 0;
    int m_station = 0;
    int m_position = 0;
    int m_count = 0;
    int m_counter = 0;
    int m_percent = 0;
    QEventLoop* m_loop = nullptr; // of the run under way
    int m_result = Rejected;
};

} // namespace kel
