#pragma once
// The output pane: the program's log window, docked at the bottom of the main window. One line
// per event (results of project commands, downloads, uploads, monitoring); callers compose each
// line, the pane only appends it. The user can copy, select all, clear, or save the log to a
// file through the context menu.
//
// Each line shows the time it was written (HH:MM:SS) in a grey column of its own at the left, so
// that the output can be read against the traffic log; the column is not part of the text, so
// copying takes the lines as they were given. Save As writes the times too.
//
// The log is dropped whole (not trimmed) when it has grown past kMaxChars, counted as the log
// has always been counted: every line with its CR LF.

#include "common/MainViewInterface.h"

#include <QDockWidget>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace kel {

namespace PieLang {
class PieLocalizer;
}

// The read-only edit with the context menu Copy / Select all / Clear all / Save As, and the time
// column.
class COutputEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    enum Command { kCmdClear = 57633, kCmdCopy = 57634, kCmdSelectAll = 57642, kCmdSave = 34020 };

    COutputEdit(const PieLang::PieLocalizer& localizer, QWidget* parent);

    // The context menu as it is shown (built afresh each time).
    QMenu* CreateMenu();
    void RunCommand(int command);

    // The time a line (block) was written, "HH:MM:SS"; empty for a block without one.
    static QString TimeOf(const QTextBlock& block);
    // Gives the block the time of day (seconds since midnight) it was written at.
    static void SetTime(QTextBlock& block, int secondsOfDay);
    // The column the times are drawn in, left of the text.
    QWidget* TimeColumn() const { return m_times; }
    int TimeColumnWidth() const;
    // Draws the times of the lines in view (the column's paint event).
    void PaintTimes(QPaintEvent* event);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void PlaceTimeColumn();

    const PieLang::PieLocalizer& m_localizer;
    QWidget* m_times = nullptr;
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
    // The same with each line's time before it: "HH:MM:SS  line" (what Save As writes).
    QString TimedText() const;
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
