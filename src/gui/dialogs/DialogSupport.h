#pragma once
// Pieces every dialog of the program shares: the program's icons, the caption of message boxes,
// applying a language section, the blue text of note lines, and the password box with its
// press-to-show button.

#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QString>

class QDialogButtonBox;
class QLabel;

namespace kel {

namespace PieLang {
class PieLocalizer;
}

// Icons drawn for the program (resources/icons): "kelbridge" is the application icon; the others
// are toolbar and tree images by name ("new", "open", "tree-station", ...).
QIcon AppIcon();
QIcon NamedIcon(const QString& name);

// The caption of every message box: the application title, set once at start-up. (Not the
// toolkit's display name: on X11 that would be appended to every window title.)
QString MessageCaption();
void SetMessageCaption(const QString& caption);

// Applies the dialog section of the language file to the dialog's title and controls.
void ApplyDialogTexts(const PieLang::PieLocalizer& localizer, QDialog* dialog,
                      const char* section);

// Fixes a dialog at the size its texts need, at least minWidth wide: such dialogs are not resized
// (and get no maximize button).
void FixDialogSize(QDialog* dialog, int minWidth);

// The dialog's button row: an accepting button with control ID okId, the default, and a rejecting
// one with cancelId. Their texts come from the language section; what the buttons do is left to
// the dialog (connect accepted/rejected).
QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, int okId, int cancelId);

// Makes a label a note line: blue text, wrapped, centred when asked.
void MakeNoteLine(QLabel* label, bool centred);

// A password box: the text is hidden, and holding the eye button at its right end shows it while
// the button is down.
class PasswordEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordEdit(QWidget* parent = nullptr);
};

} // namespace kel
