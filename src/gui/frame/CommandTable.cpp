/*
 * Keeps one entry per command number, holding its lazily created QAction, its handler and its
 * enabled and checked rules. Every trigger of an action goes through Run, which runs the handler
 * only while IsEnabled holds and then emits Ran. Refresh pushes the rules' current answers onto
 * all actions.
 */
#include "frame/CommandTable.h"

#include "common/LocalizerAdapters.h"

#include <QAction>

namespace kel {

QAction* CommandTable::Action(int id) {
    Entry& e = m_entries[id];
    if (!e.action) {
        e.action = new QAction(this);
        SetCmdId(e.action, id);
        // Triggers go through Run rather than the handler, so an action left enabled by an
        // outdated Refresh still cannot run a disabled command.
        connect(e.action, &QAction::triggered, this, [this, id] { Run(id); });
    }
    return e.action;
}

void CommandTable::SetHandler(int id, std::function<void()> run, Rule enabled) {
    // Creates the entry and its action first; Refresh relies on each entry having an action.
    Action(id);
    Entry& e = m_entries[id];
    e.run = std::move(run);
    e.enabled = std::move(enabled);
}

void CommandTable::SetChecked(int id, Rule checked) {
    QAction* a = Action(id);
    a->setCheckable(true);
    m_entries[id].checked = std::move(checked);
}

void CommandTable::SetShortcut(int id, const QKeySequence& key) {
    Action(id)->setShortcut(key);
}

bool CommandTable::HasShortcut(const QKeySequence& key) const {
    for (const auto& entry : m_entries)
        if (entry.second.action && entry.second.action->shortcut() == key)
            return true;
    return false;
}

void CommandTable::Refresh() {
    for (auto& [id, e] : m_entries) {
        // A command without a handler stays disabled even when it has no enabled rule.
        e.action->setEnabled(e.run && (!e.enabled || e.enabled()));
        if (e.checked)
            e.action->setChecked(e.checked());
    }
}

bool CommandTable::IsEnabled(int id) {
    auto it = m_entries.find(id);
    return it != m_entries.end() && it->second.run && (!it->second.enabled || it->second.enabled());
}

bool CommandTable::Run(int id) {
    if (!IsEnabled(id)) {
        // The refused action may still look enabled, so every action is brought up to date.
        Refresh();
        return false;
    }
    // A copy: the handler may replace the table's entry (or end the program's windows).
    const std::function<void()> run = m_entries[id].run;
    run();
    // Emitted only after the handler returned, so listeners see the state it left.
    emit Ran(id);
    return true;
}

} // namespace kel
