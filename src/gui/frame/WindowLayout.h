#pragma once
// The main window's layout (geometry, toolbar and pane placement, collapsed panes) kept in the
// per-user store under the key SettingsBcg. Reset UI deletes the key at exit, so the next start
// shows the default layout.

#include <QString>

class QMainWindow;

namespace kel {

class AutoHidePanes;
class UserStore;

namespace WindowLayout {

constexpr const char* kKey = "SettingsBcg";

// False when nothing (usable) was saved; the window keeps its default layout then.
bool Restore(UserStore& store, QMainWindow& window, AutoHidePanes& panes);
// Places the panes and toolbars once more as saved; for the window's first show. A window that
// has never been shown has no layout of its own yet, and the toolkit sizes the panes it restores
// there by their size hints, so the sizes the user gave them would be lost.
bool RestorePlacement(UserStore& store, QMainWindow& window);
// Writes the layout; the store's result code.
int Save(UserStore& store, const QMainWindow& window, const AutoHidePanes& panes);
// Deletes the saved layout (the whole key).
int Forget(UserStore& store);

} // namespace WindowLayout
} // namespace kel
