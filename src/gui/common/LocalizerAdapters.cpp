/*
 * Tags widgets and actions with numbers held as dynamic properties and lets the localizer set
 * their texts by those numbers. FindControl searches a dialog's descendants for a matching
 * "ctrlId", and RenameCommands walks menus for a matching "cmdId". The dialog target picks how to
 * apply a text by the widget's kind; the menu target reaches a bar's or a menu's own entries by
 * position.
 */
#include "common/LocalizerAdapters.h"

#include "common/QtText.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

namespace kel {

namespace {
constexpr const char* kCtrlId = "ctrlId";
constexpr const char* kCmdId = "cmdId";

// Every match is renamed, not only the first, and submenus are searched at any depth.
void RenameCommands(const QList<QAction*>& actions, int id, const QString& text) {
    for (QAction* a : actions) {
        if (CmdId(a) == id)
            a->setText(text);
        if (QMenu* sub = a->menu())
            RenameCommands(sub->actions(), id, text);
    }
}
} // namespace

void SetCtrlId(QWidget* control, int id) { control->setProperty(kCtrlId, id); }

int CtrlId(const QWidget* control) { return control->property(kCtrlId).toInt(); }

QWidget* FindControl(QWidget* dialog, int id) {
    // Id 0 stands for an untagged widget, so it is never looked for.
    if (!dialog || id == 0)
        return nullptr;
    const auto children = dialog->findChildren<QWidget*>();
    // The first match in findChildren's order wins; another control with the same id is never
    // reached.
    for (QWidget* w : children)
        if (CtrlId(w) == id)
            return w;
    return nullptr;
}

void SetCmdId(QAction* action, int id) { action->setProperty(kCmdId, id); }

int CmdId(const QAction* action) { return action->property(kCmdId).toInt(); }

void QtDialogTarget::SetTitle(const std::string& text) { m_dialog->setWindowTitle(ToQ(text)); }

bool QtDialogTarget::HasControl(int id) const { return FindControl(m_dialog, id) != nullptr; }

void QtDialogTarget::SetControlText(int id, const std::string& text) {
    QWidget* w = FindControl(m_dialog, id);
    const QString t = ToQ(text);
    // An id with no control gives null, every cast fails and nothing changes; a combo box that is
    // not editable is left as it is.
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(t);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(t);
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable())
        combo->setEditText(t);
}

void QtDialogTarget::SetControlList(int id, const std::vector<std::string>& entries) {
    auto* combo = qobject_cast<QComboBox*>(FindControl(m_dialog, id));
    if (!combo)
        return;
    // Existing entries are replaced, not added to.
    combo->clear();
    for (const auto& e : entries)
        combo->addItem(ToQ(e));
}

void QtMenuTarget::SetEntryText(int position, const std::string& text) {
    // The bar is used when set, else the menu; positions out of range are ignored.
    const QList<QAction*> entries = m_bar ? m_bar->actions() : m_menu->actions();
    if (position >= 0 && position < entries.size())
        entries[position]->setText(ToQ(text));
}

void QtMenuTarget::SetCommandText(int commandId, const std::string& text) {
    RenameCommands(m_bar ? m_bar->actions() : m_menu->actions(), commandId, ToQ(text));
}

} // namespace kel
