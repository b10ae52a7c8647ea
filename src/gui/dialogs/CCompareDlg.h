#pragma once
// The result of comparing the project with its modules: one row per setting that differs
// (station, setting, channel, project value, module value; sortable by any column), a line with
// the number of differences or that module and project agree, and the user's choice: download the
// project's values, take the module's values, or close. With no differences only Close is open.
//
// The dialog only reports the choice; the caller acts on it. Its texts are ExtStrings of the
// language file.

#include "workflow/StationCompare.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class CCompareDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdClose = 2,
        kIdTable = 1090,
        kIdSummary = 1091,
        kIdDownload = 1092,
        kIdUseModule = 1093,
    };
    enum Column { kColStation, kColSetting, kColChannel, kColProject, kColModule, kColumns };

    enum class Choice {
        None,            // closed: nothing to do
        DownloadProject, // write the project's values into the modules
        UseModule,       // take the modules' values into the project
    };

    // modules: how many modules were compared (the summary says "Modules and project agree"
    // for more than one).
    CCompareDlg(const std::vector<SettingDifference>& differences,
                const PieLang::PieLocalizer& localizer, QWidget* parent = nullptr,
                int modules = 1);

    // Runs the dialog modally and returns what the user chose.
    Choice Ask();
    Choice GetChoice() const { return m_choice; }

    QTableWidget* Table() const { return m_table; }
    QString Summary() const;

private:
    void Fill(const std::vector<SettingDifference>& differences);
    void Choose(Choice choice);

    QTableWidget* m_table;
    QLabel* m_summary;
    QPushButton* m_download;
    QPushButton* m_useModule;
    Choice m_choice = Choice::None;
};

} // namespace kel
