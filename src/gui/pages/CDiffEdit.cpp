/*
 * Implements the integer-only number editor. Enter and Return emit commitRequested. Ctrl chords,
 * Backspace and keys that type nothing go to QLineEdit unchanged. Each single typed character is
 * passed to AcceptsChar, which uses the current text and selection to decide whether the character
 * goes in and whether the text is emptied first.
 */
#include "pages/CDiffEdit.h"

#include <QKeyEvent>

namespace kel {

CDiffEdit::CDiffEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

bool CDiffEdit::AcceptsChar(QChar c, const QString& text, int selStart, int selLength,
                            bool& clearFirst) {
    clearFirst = false;
    // A whole selection counts as empty: with "12" fully selected (start 0, length 2), '-' is
    // accepted and insert() overwrites the selection.
    if (c == '-')
        return text.isEmpty() || (selStart == 0 && selLength == text.size());
    if (c == '0')
        return text.size() != 1 || (text[0] != '-' && text[0] != '0');
    if (c >= '1' && c <= '9') {
        // Example: on text "0", typing '7' sets clearFirst, so the result is "7", not "07".
        clearFirst = text == QLatin1String("0");
        return true;
    }
    return false;
}

void CDiffEdit::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    if (mods & Qt::ControlModifier || event->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit commitRequested();
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool printable =
        !typed.isEmpty() && typed[0].unicode() >= 0x20 && typed[0] != QChar(0x7f);
    if (!printable || mods & Qt::AltModifier) {
        QLineEdit::keyPressEvent(event); // a key that types nothing
        return;
    }
    // Printable keys are consumed even when refused. An event text of several characters is
    // dropped whole.
    event->accept();
    if (typed.size() != 1)
        return;
    const int selStart = hasSelectedText() ? selectionStart() : cursorPosition();
    const int selLength = hasSelectedText() ? selectedText().size() : 0;
    bool clearFirst = false;
    if (!AcceptsChar(typed[0], text(), selStart, selLength, clearFirst))
        return;
    if (clearFirst)
        clear();
    insert(typed);
}

void CDiffEdit::focusInEvent(QFocusEvent* event) {
    // Giving the editor focus makes it visible again, even if it had been hidden.
    show();
    QLineEdit::focusInEvent(event);
}

} // namespace kel
