/*
 * Builds the user dialog and runs its OK button. The constructor lays out the role list, the
 * password box and a blue note line, then applies the "UserDlg" language section. It then selects
 * the recorded role and leaves editing enabled only when the context allows password changes. OK
 * passes the chosen role index and the typed password to the context and shows the outcome in the
 * note line; the dialog stays open. Picking another role clears both the note and the password.
 */
#include "dialogs/CUserDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/PieLocalizer.h"
#include "settings/CAppContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kel {

CUserDlg::CUserDlg(CAppContext& context, const PieLang::PieLocalizer& localizer, QWidget* parent)
    : QDialog(parent), m_context(context), m_localizer(localizer) {
    setObjectName("UserDlg");
    setWindowIcon(AppIcon());

    auto* roleLabel = new QLabel(this);
    SetCtrlId(roleLabel, kIdRoleLabel);
    m_role = new QComboBox(this);
    SetCtrlId(m_role, kIdRole);
    auto* passwordLabel = new QLabel(this);
    SetCtrlId(passwordLabel, kIdPasswordLabel);
    m_password = new PasswordEdit(this);
    SetCtrlId(m_password, kIdPassword);
    m_password->setMaxLength(static_cast<int>(CAppContext::kMaxPasswordLength));
    roleLabel->setBuddy(m_role);
    passwordLabel->setBuddy(m_password);
    auto* showPassword = new QCheckBox(this);
    SetCtrlId(showPassword, kIdShowPassword);
    showPassword->hide();

    m_message = new QLabel(this);
    SetCtrlId(m_message, kIdMessage);
    MakeNoteLine(m_message, true);
    // Two lines of height are reserved before FixDialogSize fixes the dialog's size, so a result
    // message that wraps onto a second line still fits later.
    m_message->setMinimumHeight(m_message->fontMetrics().lineSpacing() * 2);

    auto* form = new QFormLayout;
    form->addRow(roleLabel, m_role);
    form->addRow(passwordLabel, m_password);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto* buttons = MakeOkCancelButtons(this, kIdOk, kIdClose);
    // The buttons are looked up by the control IDs that MakeOkCancelButtons gave them.
    auto* ok = qobject_cast<QPushButton*>(FindControl(this, kIdOk));
    auto* close = qobject_cast<QPushButton*>(FindControl(this, kIdClose));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);

    ApplyDialogTexts(localizer, this, "UserDlg");
    const std::uint32_t role = m_context.GetUserRole();
    // The list's count is read after the language section is applied. A recorded role not below it
    // (say 5 with four entries) selects nothing (index -1); the unsigned comparison keeps the
    // index in range.
    m_role->setCurrentIndex(role < static_cast<std::uint32_t>(m_role->count())
                                ? static_cast<int>(role)
                                : -1);
    const bool admin = m_context.MayChangePasswords();
    m_role->setEnabled(admin);
    m_password->setEnabled(admin);
    ok->setEnabled(admin);
    // For a user who may not change passwords, Enter then closes the dialog, since OK is disabled.
    if (!admin)
        close->setDefault(true);
    FixDialogSize(this, 380);

    // OK sets the password and keeps the dialog open; only Close (or Escape) leaves it.
    connect(buttons, &QDialogButtonBox::accepted, this, &CUserDlg::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated fires only on the user's choice, not on the setCurrentIndex call above, so
    // preselecting a role leaves the box untouched.
    connect(m_role, qOverload<int>(&QComboBox::activated), this, [this](int) {
        m_message->clear();
        m_password->clear();
        m_password->setFocus();
    });
}

QString CUserDlg::Message() const { return m_message->text(); }

void CUserDlg::OnOk() {
    // The key starts at the error text, which SaveFailed and NotAllowed keep; TooShort shows the
    // password note instead.
    const char* key = "password-set-error";
    switch (m_context.ChangePassword(m_role->currentIndex(), FromQ(m_password->text()))) {
    case PasswordChange::Saved:
        key = "password-set-ok";
        break;
    case PasswordChange::TooShort:
        key = "password-note";
        break;
    case PasswordChange::SaveFailed:
    case PasswordChange::NotAllowed:
        break;
    }
    m_message->setText(ToQ(m_localizer.GetTipString(key)));
}

} // namespace kel
