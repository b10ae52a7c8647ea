#pragma once
// Every command of the main window in one table: its action (menu item and toolbar button share
// it), what it does and when it is enabled or checked. Refresh() looks at the state once and sets
// every action; the frame calls it when a menu opens, after each command and whenever the project
// or the selection changed.

#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QAction;
class QKeySequence;

namespace kel {

class CommandTable : public QObject {
    Q_OBJECT
public:
    using Rule = std::function<bool()>;

    explicit CommandTable(QObject* parent) : QObject(parent) {}

    // The action of a command, created on first use with its command number as "cmdId".
    QAction* Action(int id);
    bool Has(int id) const { return m_entries.count(id) != 0; }

    // What the command does; enabled (default: always) and checked (default: not checkable).
    void SetHandler(int id, std::function<void()> run, Rule enabled = {});
    void SetChecked(int id, Rule checked);

    // The command's keyboard shortcut (its action's, shown in the menus).
    void SetShortcut(int id, const QKeySequence& key);
    bool HasShortcut(const QKeySequence& key) const;

    // Sets enabled and check marks of every action from the state.
    void Refresh();
    // Runs the command as a click on its menu item would: only when it is enabled. True when it
    // ran.
    bool Run(int id);
    bool IsEnabled(int id);

signals:
    // After every command (the frame refreshes the state).
    void Ran(int id);

private:
    struct Entry {
        QAction* action = nullptr;
        std::function<void()> run;
        Rule enabled;
        Rule checked;
    };
    std::map<int, Entry> m_entries;
};

} // namespace kel
