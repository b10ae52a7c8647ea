#pragma once
// What the localizer needs of a dialog and of a menu. The desktop program adapts its widgets to
// these; tests use plain recording objects. All texts are UTF-8.

#include <string>
#include <vector>

namespace kel {
namespace PieLang {

class IDialogTarget {
public:
    virtual ~IDialogTarget() = default;

    virtual void SetTitle(const std::string& text) = 0;
    // Whether the dialog has a control with this ID (the dialog's resource numbers).
    virtual bool HasControl(int id) const = 0;
    // The control's caption (label, button, check box, group box, edit text).
    virtual void SetControlText(int id, const std::string& text) = 0;
    // Empties the control's list (a combo box) and adds the entries in this order. The dialogs
    // pick entries by index afterwards, so the order is part of their contract.
    virtual void SetControlList(int id, const std::vector<std::string>& entries) = 0;
};

class IMenuTarget {
public:
    virtual ~IMenuTarget() = default;

    // Renames the top-level entry at this zero-based position; a position the menu does not have
    // is ignored. The entry keeps its drop-down menu.
    virtual void SetEntryText(int position, const std::string& text) = 0;
    // Renames every item of the whole menu tree that carries this command ID; an ID the menu does
    // not contain is ignored.
    virtual void SetCommandText(int commandId, const std::string& text) = 0;
};

} // namespace PieLang
} // namespace kel
