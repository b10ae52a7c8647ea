#pragma once
// The channel grid's inline number editor: an integer-only edit. It looks at typed characters
// only; keys that type nothing (arrows, Delete, Home ...) work as in any edit.
//
//   "."        never
//   "-"        when the text is empty or wholly selected (so it can only start a number)
//   "0"        unless the text is a lone "0" or a lone "-" (no "00", no "-0")
//   "1" - "9"  always; a lone "0" is replaced
//   Backspace  always
//   others     only with Ctrl held (copy, paste, select all)
//
// What the rules let through (a paste, an empty text) is judged when the edit is committed.

#include <QLineEdit>

namespace kel {

class CDiffEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CDiffEdit(QWidget* parent = nullptr);

    // The rule for one typed character, given the text and the selection (start, length).
    // clearFirst is set when the text must be emptied before the character goes in.
    static bool AcceptsChar(QChar c, const QString& text, int selStart, int selLength,
                            bool& clearFirst);

signals:
    // Enter or Return: the user wants the value taken.
    void commitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace kel
