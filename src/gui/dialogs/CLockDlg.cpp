/*
 * Builds the login window and turns its two outcomes into events posted to the owner object:
 * OnLogin posts kEventLoginResult with 1 once CAppContext::Login accepts the password, and reject
 * posts it with 0 instead of hiding the dialog. Incoming kEventRefreshLogin events, caught in
 * event(), empty the password box and recompute the note. UpdateNote runs after every change of
 * role or refresh. It shows the default-password tip while the chosen role still has its default
 * password and the general note otherwise. The window stays up in every case; showing and hiding
 * it is left to the owner.
 */
#include "dialogs/CLockDlg.h"

#include "common/AppEvents.h"
#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/PieLocalizer.h"
#include "settings/CAppContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kel {

CLockDlg::CLockDlg(CAppContext& context, const PieLang::PieLocalizer& localizer, QObject* owner)
    : QDialog(nullptr), m_context(context), m_localizer(localizer), m_owner(owner) {
    setObjectName("LockDlg");
    setWindowIcon(AppIcon());
    // Title bar, system menu, minimize and close only: the window gets no maximize button and no
    // context-help button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Header: the program's icon and name, so the window says what it unlocks.
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(48, 48));
    auto* title = new QLabel(ToQ(localizer.GetAppTitle()), this);
    QFont big = title->font();
    // Scales whatever size the label's font has, for example a 9 pt font becomes 12.6 pt bold.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    auto* header = new QHBoxLayout;
    header->addStretch();
    header->addWidget(icon);
    header->addSpacing(8);
    header->addWidget(title);
    header->addStretch();

    m_message = new QLabel(this);
    SetCtrlId(m_message, kIdMessage);
    MakeNoteLine(m_message, true);
    // Keeps room for two lines so the layout does not jump when the note grows from one line to
    // two.
    m_message->setMinimumHeight(m_message->fontMetrics().lineSpacing() * 2);
    m_message->setObjectName("message");

    auto* hint = new QLabel(this);
    SetCtrlId(hint, kIdHint);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->hide();

    auto* roleLabel = new QLabel(this);
    SetCtrlId(roleLabel, kIdRoleLabel);
    m_role = new QComboBox(this);
    SetCtrlId(m_role, kIdRole);
    m_role->setObjectName("role");
    auto* passwordLabel = new QLabel(this);
    SetCtrlId(passwordLabel, kIdPasswordLabel);
    m_password = new PasswordEdit(this);
    SetCtrlId(m_password, kIdPassword);
    m_password->setObjectName("password");
    m_password->setMaxLength(20);
    roleLabel->setBuddy(m_role);
    passwordLabel->setBuddy(m_password);

    auto* showPassword = new QCheckBox(this);
    SetCtrlId(showPassword, kIdShowPassword);
    showPassword->hide();

    auto* form = new QFormLayout;
    form->addRow(roleLabel, m_role);
    form->addRow(passwordLabel, m_password);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* formRow = new QHBoxLayout;
    formRow->addStretch();
    formRow->addLayout(form, 3);
    formRow->addStretch();

    m_login = new QPushButton(this);
    SetCtrlId(m_login, kIdLogin);
    m_login->setObjectName("login");
    m_login->setDefault(true);
    m_login->setAutoDefault(true);
    // Half again as tall as the button would be by itself, for example a 24-pixel hint gives 36
    // pixels.
    m_login->setMinimumHeight(m_login->sizeHint().height() * 3 / 2);
    auto* exit = new QPushButton(this);
    SetCtrlId(exit, kIdExit);
    exit->hide();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_login, 3);
    buttonRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addLayout(header);
    layout->addSpacing(10);
    layout->addWidget(m_message);
    layout->addWidget(hint);
    layout->addLayout(formRow);
    layout->addSpacing(8);
    layout->addLayout(buttonRow);

    ApplyDialogTexts(localizer, this, "LockDlg");
    const std::uint32_t role = m_context.GetUserRole();
    // The stored role becomes the selection only when it is an index of an entry the combo box
    // holds now; for example role 5 with three entries leaves nothing selected (-1).
    m_role->setCurrentIndex(
        role < static_cast<std::uint32_t>(m_role->count()) ? static_cast<int>(role) : -1);

    connect(m_login, &QPushButton::clicked, this, &CLockDlg::OnLogin);
    connect(exit, &QPushButton::clicked, this, &CLockDlg::reject);
    // activated is emitted only for a choice made by the user, so the setCurrentIndex above does
    // not run OnRoleChanged.
    connect(m_role, qOverload<int>(&QComboBox::activated), this, &CLockDlg::OnRoleChanged);
    // Runs after the role is set so the first note matches the stored role.
    UpdateNote();
    FixDialogSize(this, 420);
}

int CLockDlg::RoleIndex() const {
    return m_role->currentIndex();
}

QString CLockDlg::Message() const {
    return m_message->text();
}

// Does not call QDialog::reject, so the window neither hides nor ends; it only posts 0 to the
// owner, and Qt's event queue owns and deletes the posted event.
void CLockDlg::reject() {
    QCoreApplication::postEvent(m_owner, new AppEvent(kEventLoginResult, 0));
}

bool CLockDlg::event(QEvent* e) {
    // Consumes the refresh event (returns true); every other event goes to QDialog.
    if (e->type() == static_cast<QEvent::Type>(kEventRefreshLogin)) {
        m_password->clear();
        UpdateNote();
        update();
        return true;
    }
    return QDialog::event(e);
}

void CLockDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // After the base class has shown the window, so each time it appears the typing goes straight
    // to the password box.
    m_password->setFocus();
}

void CLockDlg::OnLogin() {
    const std::string text = FromQ(m_password->text());
    // The check takes a noticeable moment (a deliberately slow hash): show that work is going on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the wait cursor and pending paints through while keeping clicks and keys out, so
    // nothing new can start during the check.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool ok = m_context.Login(RoleIndex(), text);
    QApplication::restoreOverrideCursor();
    if (ok) {
        // The password box is left as typed here; only a later kEventRefreshLogin or a role change
        // empties it.
        QCoreApplication::postEvent(m_owner, new AppEvent(kEventLoginResult, 1));
        return;
    }
    m_message->setText(ToQ(m_localizer.GetTipString("password-error")));
    m_password->setFocus();
    // Selected so that typing again replaces the wrong password instead of appending to it.
    m_password->selectAll();
}

void CLockDlg::OnRoleChanged(int) {
    // A password typed for one role is dropped when another role is picked.
    m_password->clear();
    UpdateNote();
    m_password->setFocus();
}

void CLockDlg::UpdateNote() {
    const QString note = ToQ(m_localizer.GetTipString("password-note"));
    QString text;
    // The default-password tip wins only when it is not empty; otherwise the general note stays.
    if (m_context.IsDefaultPassword(RoleIndex()))
        text = ToQ(m_localizer.GetTipString("password-default"));
    m_message->setText(text.isEmpty() ? note : text);
}

} // namespace kel
