#pragma once
// Message boxes and file dialogs behind one small interface, so that tests can queue the next
// answer and read what was asked. The program uses Instance(); tests install a ScriptedMessageBoxes.

#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace kel {

class MessageBoxes {
public:
    enum class Icon { Information, Warning, Critical, Question };
    // Texts of the program's own for some of the buttons (the rest keep the toolkit's): the
    // toolkit names Discard differently on every desktop, where the program asks "Don't Save".
    using ButtonTexts = QMap<QMessageBox::StandardButton, QString>;

    virtual ~MessageBoxes() = default;

    // A message with the given buttons; returns the button chosen (QMessageBox::StandardButton).
    // defaultButton is the one Enter presses (NoButton: the toolkit's choice).
    virtual QMessageBox::StandardButton Show(
        QWidget* parent, Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
        const ButtonTexts& buttonTexts = ButtonTexts()) = 0;
    // File dialogs; an empty result means cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) = 0;
    virtual QString SaveFile(QWidget* parent, const QString& caption, const QString& path,
                             const QString& filter) = 0;
    virtual QString ChooseFolder(QWidget* parent, const QString& caption,
                                 const QString& folder) = 0;

    // Shorthands.
    void Inform(QWidget* parent, const QString& caption, const QString& text);
    void Warn(QWidget* parent, const QString& caption, const QString& text);
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text);

    static MessageBoxes& Instance();
    // Replaces the process-wide instance (tests); null restores the Qt dialogs.
    static void Install(std::unique_ptr<MessageBoxes> boxes);
};

// Answers from a queue, records every question. With an empty queue a message box answers its
// first "negative" button (No, Cancel, else OK) and a file dialog answers "cancelled".
class ScriptedMessageBoxes : public MessageBoxes {
public:
    struct Asked {
        Icon icon;
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        ButtonTexts buttonTexts;
    };

    QMessageBox::StandardButton Show(
        QWidget* parent, Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
        const ButtonTexts& buttonTexts = ButtonTexts()) override;
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override;
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override;
    QString ChooseFolder(QWidget*, const QString&, const QString&) override;

    std::deque<QMessageBox::StandardButton> buttons; // next answers of message boxes
    std::deque<QString> paths;                       // next answers of file dialogs
    std::vector<Asked> asked;                        // every message box shown
    std::vector<QString> offered; // where each file dialog opened (its folder or file)
};

} // namespace kel
