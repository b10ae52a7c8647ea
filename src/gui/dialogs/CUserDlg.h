#pragma once
// User management (resource 316, language section "UserDlg"): sets the password of one role at a
// time. Only an Administrator (the recorded role is 0) may change passwords; for anyone else the
// role list, the password box and OK are disabled and only Close works. Modal; no result.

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

class CUserDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdOk = 1,
        kIdClose = 2,
        kIdRoleLabel = 1009,
        kIdRole = 1010,
        kIdPasswordLabel = 1011,
        kIdPassword = 1012,
        kIdMessage = 1013,
        kIdShowPassword = 1045,
    };

    CUserDlg(CAppContext& context, const PieLang::PieLocalizer& localizer, QWidget* parent);

    QString Message() const;

private:
    void OnOk();

    CAppContext& m_context;
    const PieLang::PieLocalizer& m_localizer;
    QComboBox* m_role;
    PasswordEdit* m_password;
    QLabel* m_message;
};

} // namespace kel
