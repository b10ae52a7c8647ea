/*
 * Binds a fixed table of key sequences to the main window's command numbers. Alt+F4 or Ctrl+Q is
 * picked for Exit at compile time, depending on _WIN32.
 */
#include "frame/Shortcuts.h"

#include "frame/CMainFrame.h"
#include "frame/CommandTable.h"

#include <QKeySequence>

namespace kel {

void AssignStandardShortcuts(CommandTable& commands) {
    using F = CMainFrame;
    const std::pair<int, QKeySequence> keys[] = {
        {F::kCmdNewProject, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {F::kCmdOpenProject, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {F::kCmdSaveProject, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {F::kCmdSaveProjectAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {F::kCmdCloseProject, QKeySequence(Qt::CTRL | Qt::Key_W)},
#ifdef _WIN32
        {F::kCmdExit, QKeySequence(Qt::ALT | Qt::Key_F4)},
#else
        {F::kCmdExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
#endif
        {F::kCmdAbout, QKeySequence(Qt::Key_F1)},
        {F::kCmdStartMonitorAll, QKeySequence(Qt::Key_F5)},
        {F::kCmdStopMonitorAll, QKeySequence(Qt::SHIFT | Qt::Key_F5)},
    };
    // SetShortcut creates a command's action if it has none yet, so this may run before the
    // handlers are set.
    for (const auto& [id, key] : keys)
        commands.SetShortcut(id, key);
}

} // namespace kel
