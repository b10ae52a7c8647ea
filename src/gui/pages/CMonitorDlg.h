#pragma once
// The monitor page (dialog 320): the monitor values of the shown station's data object in a grid,
// and above it a one-line device status while the station is monitored and the module's model and
// firmware once it has been found on the line. It only reads the object.
// The grid is rebuilt only when the shown object changes; after each monitor pass only the cells
// are rewritten.

#include <QColor>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QLabel;

namespace kel {

class CMyListCtrl;
class CQorDataBase;
namespace PieLang {
class PieLocalizer;
}

class CMonitorDlg : public QWidget {
    Q_OBJECT
public:
    enum { kIdGrid = 1055, kIdOnOffList = 1082, kIdStatusLine = 1083, kIdModuleLine = 1084 };

    static const QColor kErrorColour;  // (255, 0, 0): an analog module's AD conversion fault
    static const QColor kNormalColour; // (0, 0, 255)
    static const QColor kStaleColour;  // grey: the last values of a station that does not answer

    CMonitorDlg(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);

    // The hand-over of CMonitorHub::Refresh: the current object becomes the previous one.
    void TakeOver(CQorDataBase* data);
    CQorDataBase* Current() const { return m_current; }

    // Status line, then (for a new object) the grid's columns and rows, then every cell.
    void RefreshValues();

    CMyListCtrl* Grid() const { return m_grid; }
    QLabel* StatusLine() const { return m_status; }
    QColor StatusColour() const { return m_statusColour; }
    // The module as last found on the line: its model and firmware; empty before that.
    QLabel* ModuleLine() const { return m_module; }
    // Empties the status line (Stop Monitor All).
    void ClearStatus();
    // How many times the grid's structure was built (a rebuild is what a monitor pass avoids).
    int BuildCount() const { return m_buildCount; }

private:
    // What the grid was built for; a new object at a freed object's address, or an object whose
    // model changed, must not keep the old rows.
    struct Shape {
        const CQorDataBase* object = nullptr;
        bool digital = false;
        std::uint16_t model = 0;
        bool operator==(const Shape& o) const {
            return object == o.object && digital == o.digital && model == o.model;
        }
    };
    static Shape ShapeOf(const CQorDataBase* data);

    void UpdateStatus();
    void BuildGrid();
    void FillCells();
    void FitColumns();
    // FitColumns with the grid's drawing held (a resize of the cell area).
    void RefitColumns();
    QString OnOffText(int value) const;

    const PieLang::PieLocalizer& m_loc;
    CMyListCtrl* m_grid;
    QComboBox* m_onOffList;
    QLabel* m_status;
    QLabel* m_module;
    QColor m_statusColour;
    CQorDataBase* m_current = nullptr;
    CQorDataBase* m_previous = nullptr;
    Shape m_built;
    int m_buildCount = 0;
    int m_rowHeight = 0;       // of a row whose texts take one line
    bool m_staleShown = false; // the value cells are greyed
    int m_staleBuild = -1;     // the grid build the cells' colour was set in
};

} // namespace kel
