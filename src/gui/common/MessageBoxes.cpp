/*
 * Implements the message-box interface twice. QtMessageBoxes shows real Qt dialogs.
 * ScriptedMessageBoxes answers from queues and records what was asked. Instance() creates the Qt
 * implementation on first use in a function-local static slot, unless Install() has already put
 * another object there. The shorthands Inform, Warn and AskYesNo all go through the virtual Show,
 * so they follow whichever implementation is installed. Install destroys the object it replaces,
 * so a reference taken from Instance() must not be kept across an Install.
 */
#include "common/MessageBoxes.h"

#include <QAbstractButton>
#include <QFileDialog>

namespace kel {

namespace {

// Each call builds a modal dialog on the stack and blocks in exec() until the user answers.
class QtMessageBoxes : public MessageBoxes {
public:
    QMessageBox::StandardButton Show(QWidget* parent, Icon icon, const QString& caption,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton,
                                     const ButtonTexts& buttonTexts) override {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        box.setStandardButtons(buttons);
        // Texts for buttons that are not in `buttons` are skipped, because box.button() returns
        // null for a button the box does not have.
        for (auto it = buttonTexts.begin(); it != buttonTexts.end(); ++it)
            if (QAbstractButton* b = box.button(it.key()))
                b->setText(it.value());
        // With NoButton nothing is set, so Qt picks the default button itself.
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        switch (icon) {
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        // With standard buttons, QMessageBox::exec() returns the StandardButton value of the
        // button pressed, so the cast recovers it.
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
    QString OpenFile(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter) override {
        // QFileDialog returns an empty string on cancel, which matches the interface's rule that
        // empty means cancelled.
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    }
    QString SaveFile(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, path, filter);
    }
    QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder) override {
        return QFileDialog::getExistingDirectory(parent, caption, folder);
    }
};

// A function-local static is built on first use, so it does not depend on the order of static
// initialization. It stays null until Instance() or Install() fills it.
std::unique_ptr<MessageBoxes>& Slot() {
    static std::unique_ptr<MessageBoxes> instance;
    return instance;
}

} // namespace

void MessageBoxes::Inform(QWidget* parent, const QString& caption, const QString& text) {
    Show(parent, Icon::Information, caption, text, QMessageBox::Ok);
}

void MessageBoxes::Warn(QWidget* parent, const QString& caption, const QString& text) {
    Show(parent, Icon::Warning, caption, text, QMessageBox::Ok);
}

bool MessageBoxes::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
    // Only Yes counts as yes; No and any other result count as no.
    return Show(parent, Icon::Question, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

MessageBoxes& MessageBoxes::Instance() {
    auto& slot = Slot();
    // The Qt dialogs are created here on first use, and again after Install(nullptr) has emptied
    // the slot.
    if (!slot)
        slot = std::make_unique<QtMessageBoxes>();
    return *slot;
}

// Assigning into the slot destroys the previously installed object.
void MessageBoxes::Install(std::unique_ptr<MessageBoxes> boxes) { Slot() = std::move(boxes); }

// Records the question before answering, so tests see it even when the answer comes from the
// queue. A queued answer is returned as it is, without checking that it is among `allowed`.
QMessageBox::StandardButton ScriptedMessageBoxes::Show(QWidget*, Icon icon, const QString& caption,
                                                       const QString& text,
                                                       QMessageBox::StandardButtons allowed,
                                                       QMessageBox::StandardButton defaultButton,
                                                       const ButtonTexts& buttonTexts) {
    asked.push_back({icon, caption, text, allowed, defaultButton, buttonTexts});
    if (!buttons.empty()) {
        const auto b = buttons.front();
        buttons.pop_front();
        return b;
    }
    // This is the fallback when the queue is empty. For example, Yes|No answers No,
    // Save|Discard|Cancel answers Cancel, Ok alone answers Ok, and Yes alone answers NoButton.
    for (auto b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
        if (allowed.testFlag(b))
            return b;
    return QMessageBox::NoButton;
}

// Logs where the dialog opened, then pops the next queued path. An empty queue gives an empty
// string, which means cancelled.
QString ScriptedMessageBoxes::OpenFile(QWidget*, const QString&, const QString& where,
                                       const QString&) {
    offered.push_back(where);
    if (paths.empty())
        return {};
    const QString p = paths.front();
    paths.pop_front();
    return p;
}

// SaveFile and ChooseFolder share OpenFile's queue and log. Tests therefore queue paths in the
// order the dialogs appear, whatever their kind.
QString ScriptedMessageBoxes::SaveFile(QWidget* w, const QString& c, const QString& f,
                                       const QString& filter) {
    return OpenFile(w, c, f, filter);
}

QString ScriptedMessageBoxes::ChooseFolder(QWidget* w, const QString& c, const QString& f) {
    return OpenFile(w, c, f, {});
}

} // namespace kel
