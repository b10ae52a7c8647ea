/*
 * Stores the main window's geometry, dock and toolbar state, and collapsed-pane list as three
 * values under one key of the per-user store. The geometry and state values are base64 text.
 * Restore needs both of them to be readable, and Save writes them in order. Forget deletes the
 * whole key.
 */
#include "frame/WindowLayout.h"

#include "common/QtText.h"
#include "frame/AutoHidePanes.h"
#include "platform/UserStore.h"

#include <QByteArray>
#include <QMainWindow>

namespace kel {
namespace WindowLayout {

namespace {
constexpr const char* kGeometry = "Geometry";
constexpr const char* kState = "State";
constexpr const char* kCollapsed = "AutoHidden";
// Raised whenever the set of panes and toolbars changes, so an old layout is not forced on it.
constexpr int kStateVersion = 1;

// Any store failure and any missing value give an empty array, which callers take as "nothing
// saved".
QByteArray Read(UserStore& store, const char* name) {
    std::string text;
    if (store.ReadString(kKey, name, text) != kStoreOk)
        return {};
    return QByteArray::fromBase64(QByteArray::fromStdString(text));
}
} // namespace

bool Restore(UserStore& store, QMainWindow& window, AutoHidePanes& panes) {
    const QByteArray geometry = Read(store, kGeometry);
    const QByteArray state = Read(store, kState);
    // A layout with only one of the two parts is ignored as a whole.
    if (geometry.isEmpty() || state.isEmpty())
        return false;
    // restoreState refuses a state saved with another kStateVersion, so a changed set of panes
    // falls back to the default layout.
    if (!window.restoreGeometry(geometry) || !window.restoreState(state, kStateVersion))
        return false;
    std::string collapsed;
    // The collapsed panes are optional; without them the restore still counts as successful.
    if (store.ReadString(kKey, kCollapsed, collapsed) == kStoreOk)
        panes.Restore(ToQ(collapsed));
    return true;
}

bool RestorePlacement(UserStore& store, QMainWindow& window) {
    const QByteArray state = Read(store, kState);
    return !state.isEmpty() && window.restoreState(state, kStateVersion);
}

int Save(UserStore& store, const QMainWindow& window, const AutoHidePanes& panes) {
    // Stops at the first failed write and returns its code, so the later values are left as they
    // were.
    int rc = store.WriteString(kKey, kGeometry, window.saveGeometry().toBase64().toStdString());
    if (rc == kStoreOk)
        rc = store.WriteString(kKey, kState,
                               window.saveState(kStateVersion).toBase64().toStdString());
    if (rc == kStoreOk)
        rc = store.WriteString(kKey, kCollapsed, FromQ(panes.Saved()));
    return rc;
}

int Forget(UserStore& store) {
    const int rc = store.DeleteKey(kKey);
    // A key that does not exist counts as deleted, so forgetting twice, or before any save,
    // reports success.
    return rc == kStoreKeyMissing ? kStoreOk : rc;
}

} // namespace WindowLayout
} // namespace kel
