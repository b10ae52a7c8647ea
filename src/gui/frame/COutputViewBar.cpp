#include "frame/COutputViewBar.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "i18n/PieLocalizer.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

namespace kel {

COutputEdit::COutputEdit(const PieLang::PieLocalizer& localizer, QWidget* parent)
    : QPlainTextEdit(parent), m_localizer(localizer) {
    setReadOnly(true);
    // Lines are never wrapped: long ones scroll sideways.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
}

QMenu* COutputEdit::CreateMenu() {
    auto* menu = new QMenu(this);
    const struct {
        int id;
        const char* key;
    } items[] = {{kCmdCopy, "edit-copy"}, {kCmdSelectAll, "edit-selall"}, {kCmdClear, "edit-clearall"}};
    for (const auto& item : items) {
        QAction* a = menu->addAction(ToQ(m_localizer.GetSpeString(item.key)));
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
        if (auto* bar = qobject_cast<COutputViewBar*>(parentWidget()))
            bar->Clear();
        else
            clear();
        break;
    default:
        break;
    }
}

void COutputEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = CreateMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    setFocus();
}

COutputViewBar::COutputViewBar(const QString& title, const PieLang::PieLocalizer& localizer,
                               QWidget* parent)
    : QDockWidget(title, parent) {
    setObjectName("OutputPane");
    m_edit = new COutputEdit(localizer, this);
    SetCtrlId(m_edit, 1);
    setWidget(m_edit);
    setFocusProxy(m_edit);
}

void COutputViewBar::AppendLine(const QString& line) {
    if (line.isEmpty())
        return;
    if (m_chars > kMaxChars)
        Clear();
    // Appending at a cursor of its own leaves the user's selection alone. Every line ends with
    // a line break, so the log ends with an empty last block.
    QTextCursor end(m_edit->document());
    end.movePosition(QTextCursor::End);
    end.insertText(line + '\n');
    m_chars += static_cast<int>(line.size()) + 2;
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

void COutputViewBar::Clear() {
    m_edit->clear();
    m_chars = 0;
}

QString COutputViewBar::Text() const {
    QString text = m_edit->toPlainText();
    text.replace('\n', QStringLiteral("\r\n"));
    return text;
}

} // namespace kel
