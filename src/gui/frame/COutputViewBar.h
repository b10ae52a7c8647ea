#pragma once
// The output pane: the program's log window, docked at the bottom of the main window. One line
// per event (results of project commands, downloads, uploads, monitoring); callers compose each
// line, the pane only appends it. The user can copy, select all, clear, or save the log to a
// file through the context menu.
//
// The log is dropped whole (not trimmed) when it has grown past kMaxChars, counted as the log
// has always been counted: every line with its CR LF.

#include "common/MainViewInterface.h"

#include <QDockWidget>
#include <QPlainTextEdit>

namespace kel {

namespace PieLang {
class PieLocalizer;
}

// The read-only edit with the context menu Copy / Select all / Clear all / Save As.
class COutputEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    enum Command { kCmdClear = 57633, kCmdCopy = 57634, kCmdSelectAll = 57642, kCmdSave = 34020 };

    COutputEdit(const PieLang::PieLocalizer& localizer, QWidget* parent);

    // The context menu as it is shown (built afresh each time).
    QMenu* CreateMenu();
    void RunCommand(int command);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    const PieLang::PieLocalizer& m_localizer;
};

class COutputViewBar : public QDockWidget, public IOutputSink {
    Q_OBJECT
public:
    static constexpr int kMaxChars = 40960;
    static constexpr int kControlId = 32783;

    COutputViewBar(const QString& title, const PieLang::PieLocalizer& localizer, QWidget* parent);

    // Adds one line at the end and scrolls to it; an empty text is ignored.
    void AppendLine(const QString& line) override;
    // Empties the log (a project was discarded, or Clear all).
    void Clear();

    COutputEdit* Edit() const { return m_edit; }
    // The log as the lines it holds, each ended by CR LF.
    QString Text() const;
    // Its length as the size rule counts it.
    int CharCount() const { return m_chars; }
    // Asks for a file and writes the log into it (UTF-8, CR LF); a file that cannot be written
    // is said in a message. False when nothing was written.
    bool Save();

private:
    const PieLang::PieLocalizer& m_localizer;
    COutputEdit* m_edit;
    int m_chars = 0;
};

} // namespace kel
