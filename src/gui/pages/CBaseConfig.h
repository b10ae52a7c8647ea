#pragma once
// The channel configuration page (dialog 318, language section "BaseConfig"): a grid with one
// column per channel and one row per setting of the station's data object. A click or an arrow
// key starts an edit on a cell: a list (input modes, output modes, on/off) or the number editor
// is placed over the cell. Every accepted edit is written into the data object at once.
//
// A refused number keeps the focus in the editor and sets the invalid flag; the page then cannot
// be left and IsPageValid of the host answers false until a valid number is entered.

#include "pages/CLabelGrid.h"

#include <QWidget>

#include <string>

class QComboBox;
class QLabel;

namespace kel {

class CDiffEdit;
class CQorDataBase;
class FocusLossWatcher;
namespace PieLang {
class PieLocalizer;
}

class CBaseConfig : public QWidget {
    Q_OBJECT
public:
    // Control IDs of dialog 318.
    enum {
        kIdGrid = 1054,
        kIdModeList = 1056,
        kIdOutputModeList = 1057,
        kIdEdit = 1058,
        kIdRangeLine = 1059,
        kIdOnOffList = 1082,
    };

    CBaseConfig(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);
    ~CBaseConfig() override;

    // Shows the object (not owned) and edits it from now on; null stops editing and leaves the
    // grid as it is. Any edit in progress is dropped: commit it first (CommitPendingEdit).
    void SetStation(CQorDataBase* data);
    CQorDataBase* Station() const { return m_data; }

    // Takes a pending number edit: stores it when valid, else shows the refusal, puts the focus
    // back into the editor, sets the invalid flag and returns false. True when nothing is pending.
    bool CommitPendingEdit();
    // Leaving the page (another tab): allowed without an object, else only with a valid entry.
    bool OnKillActive();
    bool IsInvalid() const { return m_invalid; }

    // Starts an edit on a cell as a click would (row, column >= 1).
    void StartEdit(int row, int column);
    int CurrentRow() const { return m_row; }
    int CurrentColumn() const { return m_col; }

    CLabelGrid* Grid() const { return m_grid; }
    CDiffEdit* NumberEditor() const { return m_edit; }
    QLabel* RangeLine() const { return m_rangeLine; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a grid row edits.
    struct RowInfo {
        enum Kind { None, InputModes, OutputModes, OnOff, Number } kind = None;
        int group = -1; // analog channel group, or -1 (digital)
        int field = -1; // 0 mode, 1 avgCount, 2 zeroValue, 3 digitalMax
        int min = -32768, max = 32767, def = 0;
    };

    RowInfo InfoOf(int row) const;
    QComboBox* ListOf(RowInfo::Kind kind) const;
    void Refill();
    void BuildGrid();
    void FillCells();
    // A cell's text and the value it stands for.
    QString CellTextOf(int row, int column, int* value) const;
    // The list's item for a value (item m for m), or the value itself, "9 (not in the list)".
    QString ListText(const QComboBox* list, int value) const;
    void FitColumns();
    void StoreCell(int row, int column);
    void HideEditors();
    void PlaceEditor();
    void ShowRange(const RowInfo& info);
    void OnListChosen(QComboBox* list);
    void OnEditorFocusLost();
    // The four arrow keys on any control of the page; true when consumed.
    bool HandleArrow(int key);
    bool HandleGridClick(const QPoint& pos);

    const PieLang::PieLocalizer& m_loc;
    CLabelGrid* m_grid;
    QComboBox* m_modeList;
    QComboBox* m_outputModeList;
    QComboBox* m_onOffList;
    CDiffEdit* m_edit;
    QLabel* m_rangeLine;
    FocusLossWatcher* m_focusWatcher;

    QWidget* m_activeEditor = nullptr; // the editor shown over the current cell, or null
    bool m_editing = false;            // the number editor holds an entry not yet taken
    bool m_invalid = false;
    bool m_checking = false; // a refusal is being shown
    int m_row = -1;
    int m_col = -1;
    int m_min = -32768;
    int m_max = 32767;
    int m_def = 0;
    int m_rowHeight = 0;        // of a row whose texts take one line
    bool m_digitalGrid = false; // the grid is built for a digital station
    std::string m_rangeFormat;
    CQorDataBase* m_data = nullptr;
};

} // namespace kel
