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
        bool newText;
    } items[] = {{kCmdCopy, "edit-copy", false},
                 {kCmdSelectAll, "edit-selall", false},
                 {kCmdClear, "edit-clearall", false},
                 {kCmdSave, "output-save", true}};
    for (const auto& item : items) {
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
        if (auto* bar = qobject_cast<COutputViewBar*>(parentWidget()))
            bar->Clear();
        else
            clear();
        break;
    case kCmdSave:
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
    end.insertText(line + '\n');
    if (user.hasSelection()) {
        QTextCursor kept(m_edit->document());
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(kept);
    }
    m_chars += static_cast<int>(line.size()) + 2;
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

void COutputViewBar::Clear() {
    m_edit->clear();
    m_chars = 0;
}

bool COutputViewBar::Save() {
    const QString path = MessageBoxes::Instance().SaveFile(
        this, ToQ(m_localizer.GetExtString("output-save-title")),
        QDir::home().filePath(QStringLiteral("kelbridge-output-%1.txt")
                                  .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"))),
        ToQ(m_localizer.GetExtString("output-save-filter")));
    if (path.isEmpty())
        return false;
    return SaveBytes(this, m_localizer, path, Text().toUtf8());
}

QString COutputViewBar::Text() const {
    QString text = m_edit->toPlainText();
    text.replace('\n', QStringLiteral("\r\n"));
    return text;
}

} // namespace kel
