#pragma once
// The login dialog (resource 315, language section "LockDlg"). Modeless and created once by the
// main frame; shown at start-up and whenever the locked program is to be shown again. It reports
// to its owner by posting event 1331: 1 after a correct password, 0 when the user leaves
// (Escape, the close box). Event 1332 from the owner empties the password box and refreshes the
// note.
//
// It is a window of its own (its own taskbar entry), not a child of the hidden main window.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace kel {

class CAppContext;
class PasswordEdit;
namespace PieLang {
class PieLocalizer;
}

class CLockDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdLogin = 1,
        kIdExit = 2,
        kIdRoleLabel = 1003,
        kIdRole = 1004,
        kIdPasswordLabel = 1005,
        kIdPassword = 1006,
        kIdHint = 1007,
        kIdMessage = 1008,
        kIdShowPassword = 1044,
    };

    // owner receives event 1331; it is not the widget parent.
    CLockDlg(CAppContext& context, const PieLang::PieLocalizer& localizer, QObject* owner);

    int RoleIndex() const;
    QString Message() const;

    // Leaving: tell the owner; the owner's close sequence ends the program.
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void OnLogin();
    void OnRoleChanged(int index);
    void UpdateNote();

    CAppContext& m_context;
    const PieLang::PieLocalizer& m_localizer;
    QObject* m_owner;
    QComboBox* m_role;
    PasswordEdit* m_password;
    QLabel* m_message;
    QPushButton* m_login;
};

} // namespace kel
