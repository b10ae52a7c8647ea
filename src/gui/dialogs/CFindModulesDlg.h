#pragma once
// Find Modules: scans a line whose settings are not known for the modules on it. The user picks
// the port, the station numbers and the bit rates, parities and framings to try (all by default,
// most likely first); the scan runs on a thread of its own with a progress bar and can be
// stopped; the modules found are listed with check boxes. "Add to Project" ends the dialog with
// the checked modules and the line they answered at; the caller adds them.
//
// The dialog talks to the line only through the link it is given, and only while it scans; the
// caller makes sure nothing else uses the port meanwhile (the project's engine has closed it).

#include "workflow/BusScan.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace kel {
namespace PieLang {
class PieLocalizer;
}

class CFindModulesDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdClose = 2,
        kIdPort = 1100,
        kIdFirstStation = 1101,
        kIdLastStation = 1102,
        kIdBaudFirst = 1110,   // 1110..1117, one per bit rate of kLinkBaudRates
        kIdParityFirst = 1120, // 1120 none, 1121 odd, 1122 even
        kIdModeRtu = 1125,
        kIdModeAscii = 1126,
        kIdStart = 1130,
        kIdStop = 1131,
        kIdProgress = 1132,
        kIdStatus = 1133,
        kIdList = 1134,
        kIdAdd = 1135,
    };
    enum Column { kColStation, kColModel, kColFirmware, kColLine, kColumns };

    // projectLine: the line the project is set to, tried before the usual order.
    CFindModulesDlg(ModbusLink& link, int port, const PieLang::PieLocalizer& localizer,
                    QWidget* parent = nullptr, std::optional<ScanLine> projectLine = {});
    ~CFindModulesDlg() override; // stops a scan under way and waits for it

    // The options the controls hold now.
    ScanOptions Options() const;
    // Starts a scan with the controls' options (the Start button); nothing while one runs.
    void StartScan();
    bool IsScanning() const { return m_worker.joinable(); }
    // The last finished scan.
    const ScanResult& Result() const { return m_result; }
    // The modules whose rows are checked, in station order.
    std::vector<FoundModule> Checked() const;
    QTreeWidget* List() const { return m_list; }

    // Close and Escape stop a scan first: the dialog closes once the scan has reported its end.
    void reject() override;

private:
    void OnProgress(const ScanProgress& progress);
    void OnFinished();
    void SetScanning(bool scanning);
    void UpdateAddButton();
    QString LineText(const ScanLine& line) const;

    ModbusLink& m_link;
    const PieLang::PieLocalizer& m_loc;
    std::optional<ScanLine> m_projectLine;
    QSpinBox* m_port;
    QSpinBox* m_first;
    QSpinBox* m_last;
    std::vector<QCheckBox*> m_bauds;
    std::vector<QCheckBox*> m_parities;
    QCheckBox* m_rtu;
    QCheckBox* m_ascii;
    QPushButton* m_start;
    QPushButton* m_stop;
    QProgressBar* m_progress;
    QLabel* m_status;
    QTreeWidget* m_list;
    QPushButton* m_add;

    std::thread m_worker; // joined once it has reported its end (OnFinished)
    bool m_closeWhenStopped = false;
    std::atomic<bool> m_cancel{false};
    ScanResult m_pending; // written by the worker, taken on the dialog's thread once it ended
    ScanResult m_result;
};

} // namespace kel
