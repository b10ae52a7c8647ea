#pragma once
// The main window's keyboard shortcuts, as desktop programs have them: Ctrl+N/O/S, Ctrl+Shift+S,
// Ctrl+W, Ctrl+Q (Alt+F4 on Windows), F1 for About, F5/Shift+F5 for Start/Stop Monitoring All.
// They are set on the commands' actions, so the menus show each beside its command.

namespace kel {

class CommandTable;

void AssignStandardShortcuts(CommandTable& commands);

} // namespace kel
