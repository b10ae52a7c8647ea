/*
 * Shows the program's log as a read-only plain-text edit inside a dock widget, with the time each
 * line was written drawn in a separate gutter at its left. COutputViewBar::AppendLine writes a
 * line at the end of the document and stamps its block with the seconds since midnight through
 * COutputEdit::SetTime. It also keeps a running character count, and the whole log is cleared once
 * that count passes kMaxChars. The gutter (TimeGutter) is a child of the edit that hands its
 * sizing and painting back to the edit, where PaintTimes reads each visible block's stored time
 * with TimeOf. The edit's context menu runs its commands through RunCommand, which passes Clear
 * and Save to the enclosing bar when there is one, so the count and the saved text stay in step
 * with the document.
 */
#include "frame/COutputViewBar.h"

#include "common/LocalizerAdapters.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "common/SaveBytes.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTime>

namespace kel {

namespace {

// Used both as the padding on the gutter's left and as the gap before the text on its right, so
// TimeColumnWidth adds it twice.
constexpr int kTimeGap = 6; // px before the times and between them and the text

// The column left of the text that shows each line's time; the edit paints it.
class TimeGutter : public QWidget {
public:
    explicit TimeGutter(COutputEdit* edit) : QWidget(edit), m_edit(edit) {}
    // Only the width matters here; the height comes from PlaceTimeColumn, which gives the gutter
    // the edit's full content height.
    QSize sizeHint() const override { return {m_edit->TimeColumnWidth(), 0}; }

protected:
    // Painting is left to the edit, which knows the block layout and the scroll offset.
    void paintEvent(QPaintEvent* event) override { m_edit->PaintTimes(event); }

private:
    COutputEdit* m_edit;
};

} // namespace

COutputEdit::COutputEdit(const PieLang::PieLocalizer& localizer, QWidget* parent)
    : QPlainTextEdit(parent), m_localizer(localizer) {
    setReadOnly(true);
    // Lines are never wrapped: long ones scroll sideways.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // Selection by mouse and keyboard stays on although the edit is read-only, so Copy and Select
    // all have something to work on.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    // The times stay in place when the lines scroll sideways, and follow them up and down.
    m_times = new TimeGutter(this);
    m_times->setObjectName("OutputTimes");
    // Reserves the gutter's width at the left of the viewport; PlaceTimeColumn repeats this
    // whenever the size or the font changes.
    setViewportMargins(TimeColumnWidth(), 0, 0, 0);
    // updateRequest reports a vertical scroll as a non-zero dy, which is passed on so the times
    // move with their lines; otherwise only the band of the repainted rectangle is redrawn in the
    // gutter.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            m_times->scroll(0, dy);
        else
            m_times->update(0, rect.y(), m_times->width(), rect.height());
    });
}

// A block's user state stays -1 until it is set, which gives an empty string; a stored 3725, for
// example, becomes 01:02:05.
QString COutputEdit::TimeOf(const QTextBlock& block) {
    const int seconds = block.userState();
    return seconds < 0 ? QString()
                       : QTime::fromMSecsSinceStartOfDay(seconds * 1000).toString("HH:mm:ss");
}

void COutputEdit::SetTime(QTextBlock& block, int secondsOfDay) {
    // The time lives in the block's user state, which travels with the block, so no separate table
    // has to be kept in step with the lines.
    block.setUserState(secondsOfDay);
}

int COutputEdit::TimeColumnWidth() const {
    // Measured on a fixed sample in the current font, so every time fits and the width does not
    // vary from line to line; kTimeGap is added on both sides.
    return fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 2 * kTimeGap;
}

void COutputEdit::PlaceTimeColumn() {
    // The margin is set again before contentsRect is read, so after a font change the reserved
    // space and the gutter widen together.
    setViewportMargins(TimeColumnWidth(), 0, 0, 0);
    const QRect inside = contentsRect();
    // The gutter sits inside the frame at the left, over the margin that the viewport leaves free.
    m_times->setGeometry(inside.left(), inside.top(), TimeColumnWidth(), inside.height());
}

void COutputEdit::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    PlaceTimeColumn();
}

void COutputEdit::changeEvent(QEvent* e) {
    QPlainTextEdit::changeEvent(e);
    // The font is set while the column is being made.
    if (e->type() == QEvent::FontChange && m_times)
        PlaceTimeColumn();
}

void COutputEdit::PaintTimes(QPaintEvent* event) {
    QPainter painter(m_times);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setPen(QColor(Qt::gray));
    painter.setFont(font());
    const int right = m_times->width() - kTimeGap;
    // Starts at the first block in view and converts its top to gutter coordinates with the scroll
    // offset, so a partly scrolled-out first line still gets its time at the right height.
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    // Stops at the first block below the repainted area; blocks above it are stepped over without
    // drawing.
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        if (block.isVisible() && top + height >= event->rect().top()) {
            const QString time = TimeOf(block);
            // Blocks without a stored time, such as the empty last block, get nothing drawn.
            if (!time.isEmpty())
                painter.drawText(QRectF(0, top, right, fontMetrics().height()),
                                 Qt::AlignRight | Qt::AlignVCenter, time);
        }
        top += height;
        block = block.next();
    }
}

QMenu* COutputEdit::CreateMenu() {
    // A new menu is built on every call, and the caller must free it, as contextMenuEvent does
    // through WA_DeleteOnClose.
    auto* menu = new QMenu(this);
    const struct {
        int id;
        const char* key;
        bool newText;
    } items[] = {{kCmdCopy, "edit-copy", false},
                 {kCmdSelectAll, "edit-selall", false},
                 {kCmdClear, "edit-clearall", false},
                 {kCmdSave, "output-save", true}};
    for (const auto& item : items) {
        // Save's label comes from GetExtString, the other labels from GetSpeString.
        QAction* a = menu->addAction(ToQ(item.newText ? m_localizer.GetExtString(item.key)
                                                      : m_localizer.GetSpeString(item.key)));
        SetCmdId(a, item.id);
        const int id = item.id;
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    }
    return menu;
}

void COutputEdit::RunCommand(int command) {
    switch (command) {
    case kCmdCopy:
        copy();
        break;
    case kCmdSelectAll:
        selectAll();
        ensureCursorVisible();
        break;
    case kCmdClear:
        // Clearing through the bar also resets its character count; an edit that is not inside a
        // COutputViewBar just empties itself.
        if (auto* bar = qobject_cast<COutputViewBar*>(parentWidget()))
            bar->Clear();
        else
            clear();
        break;
    case kCmdSave:
        // Saving needs the bar's timed text, so outside a bar this command does nothing.
        if (auto* bar = qobject_cast<COutputViewBar*>(parentWidget()))
            bar->Save();
        break;
    default:
        break;
    }
}

void COutputEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = CreateMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, and the menu deletes itself when it closes.
    menu->popup(e->globalPos());
    setFocus();
}

COutputViewBar::COutputViewBar(const QString& title, const PieLang::PieLocalizer& localizer,
                               QWidget* parent)
    : QDockWidget(title, parent), m_localizer(localizer) {
    setObjectName("OutputPane");
    m_edit = new COutputEdit(localizer, this);
    SetCtrlId(m_edit, 1);
    setWidget(m_edit);
    setFocusProxy(m_edit);
}

void COutputViewBar::AppendLine(const QString& line) {
    if (line.isEmpty())
        return;
    // The size is checked before the new line is written: the line that takes the count past
    // kMaxChars is kept, and the next append clears everything first.
    if (m_chars > kMaxChars)
        Clear();
    // Appending at a cursor of its own, and putting the user's cursor back where it was, leaves
    // the selection alone: a selection reaching the end (Select all) would otherwise grow over
    // every line added later. Every line ends with a line break, so the log ends with an empty
    // last block.
    const QTextCursor user = m_edit->textCursor();
    const int anchor = user.anchor();
    const int position = user.position();
    QTextCursor end(m_edit->document());
    end.movePosition(QTextCursor::End);
    // The end block is the empty one left by the previous line break; it holds the new line once
    // the text goes in, so the time is set on it after the insert.
    QTextBlock written = end.block();
    end.insertText(line + '\n');
    // Stored as whole seconds since midnight; 14:03:07, for example, is stored as 50587.
    COutputEdit::SetTime(written, QTime::currentTime().msecsSinceStartOfDay() / 1000);
    // The gutter is not part of the document, so it has to be told to repaint for the new time.
    m_edit->TimeColumn()->update();
    // Only a selection needs restoring; the anchor is set first and the position second, so the
    // selection keeps its direction.
    if (user.hasSelection()) {
        QTextCursor kept(m_edit->document());
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(kept);
    }
    // Counted as if the line ended in CR LF, as Text() gives it: a 3-character line adds 5.
    m_chars += static_cast<int>(line.size()) + 2;
    // Always scrolls to the newest line, even when the user had scrolled up.
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

void COutputViewBar::Clear() {
    m_edit->clear();
    m_chars = 0;
}

bool COutputViewBar::Save() {
    // Offers a file in the home folder, named with the current date and time to the second.
    const QString path = MessageBoxes::Instance().SaveFile(
        this, ToQ(m_localizer.GetExtString("output-save-title")),
        QDir::home().filePath(QStringLiteral("kelbridge-output-%1.txt")
                                  .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"))),
        ToQ(m_localizer.GetExtString("output-save-filter")));
    if (path.isEmpty())
        return false;
    // Writes the timed text as UTF-8 and returns whatever SaveBytes returns.
    return SaveBytes(this, m_localizer, path, TimedText().toUtf8());
}

QString COutputViewBar::TimedText() const {
    QString text;
    // The last block is the empty one after the final line break.
    for (QTextBlock b = m_edit->document()->firstBlock(); b.isValid() && b.next().isValid();
         b = b.next()) {
        const QString time = COutputEdit::TimeOf(b);
        // Lines without a time are written as they are; timed lines get the time, two spaces, then
        // the text.
        text += (time.isEmpty() ? b.text() : time + QStringLiteral("  ") + b.text()) +
                QStringLiteral("\r\n");
    }
    return text;
}

QString COutputViewBar::Text() const {
    // The times are not in the document, so only the lines come out; the break after the last line
    // also becomes a CR LF.
    QString text = m_edit->toPlainText();
    text.replace('\n', QStringLiteral("\r\n"));
    return text;
}

} // namespace kel
