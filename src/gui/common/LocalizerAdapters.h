#pragma once
// Widgets as the localizer's targets. Every dialog control carries its resource number as the
// dynamic property "ctrlId" and every menu or toolbar action its command number as "cmdId", so
// texts from the language file find them by number.

#include "i18n/LocalizerTargets.h"

class QAction;
class QMenuBar;
class QMenu;
class QWidget;

namespace kel {

void SetCtrlId(QWidget* control, int id);
int CtrlId(const QWidget* control); // 0 when none
QWidget* FindControl(QWidget* dialog, int id);
void SetCmdId(QAction* action, int id);
int CmdId(const QAction* action); // 0 when none

// A dialog: title, and controls found by "ctrlId" among its descendants. Labels, buttons, check
// boxes and line edits take the text; group boxes their title; combo boxes take lists.
class QtDialogTarget : public PieLang::IDialogTarget {
public:
    explicit QtDialogTarget(QWidget* dialog) : m_dialog(dialog) {}
    void SetTitle(const std::string& text) override;
    bool HasControl(int id) const override;
    void SetControlText(int id, const std::string& text) override;
    void SetControlList(int id, const std::vector<std::string>& entries) override;

private:
    QWidget* m_dialog;
};

// A menu bar (top-level entries by position) or a pop-up menu (its own entries by position); the
// commands anywhere below by "cmdId".
class QtMenuTarget : public PieLang::IMenuTarget {
public:
    explicit QtMenuTarget(QMenuBar* bar) : m_bar(bar) {}
    explicit QtMenuTarget(QMenu* menu) : m_menu(menu) {}
    void SetEntryText(int position, const std::string& text) override;
    void SetCommandText(int commandId, const std::string& text) override;

private:
    QMenuBar* m_bar = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace kel
