#include "dialogs/DialogSupport.h"

#include "common/LocalizerAdapters.h"
#include "i18n/PieLocalizer.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

// Resources of a static library are registered by name from outside any namespace.
static void InitKelbridgeIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace kel {

namespace {

void EnsureIcons() {
    static const bool done = (InitKelbridgeIcons(), true);
    (void)done;
}

// The eye of the password box, drawn here so it matches the palette's text colour.
QIcon EyeIcon(const QColor& color) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.4));
    QPainterPath eye;
    eye.moveTo(3, 16);
    eye.quadTo(16, 3, 29, 16);
    eye.quadTo(16, 29, 3, 16);
    p.drawPath(eye);
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    p.end();
    return QIcon(pm);
}

} // namespace

QIcon AppIcon() {
    EnsureIcons();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/kelbridge-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon NamedIcon(const QString& name) {
    EnsureIcons();
    QIcon icon;
    icon.addFile(QString(":/icons/%1.png").arg(name), QSize(16, 16));
    icon.addFile(QString(":/icons/%1@2x.png").arg(name), QSize(32, 32));
    return icon;
}

namespace {
QString& Caption() {
    static QString caption;
    return caption;
}
} // namespace

QString MessageCaption() {
    return Caption();
}

void SetMessageCaption(const QString& caption) {
    Caption() = caption;
}

void ApplyDialogTexts(const PieLang::PieLocalizer& localizer, QDialog* dialog,
                      const char* section) {
    QtDialogTarget target(dialog);
    localizer.ApplyDialog(&target, section);
}

void FixDialogSize(QDialog* dialog, int minWidth) {
    dialog->ensurePolished();
    dialog->layout()->activate();
    const int width = std::max(minWidth, dialog->sizeHint().width());
    const int forWidth = dialog->layout()->hasHeightForWidth()
                             ? dialog->layout()->totalHeightForWidth(width)
                             : dialog->sizeHint().height();
    dialog->setFixedSize(width, std::max(forWidth, dialog->minimumSizeHint().height()));
    // Say so to the window manager too: without the customize hint it decorates a dialog with
    // every button, maximize included. A minimize button the dialog asked for stays.
    Qt::WindowFlags flags = dialog->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
    if (flags != dialog->windowFlags()) {
        const bool shown = dialog->isVisible();
        dialog->setWindowFlags(flags);
        if (shown)
            dialog->show();
    }
}

void MakeNoteLine(QLabel* label, bool centred) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(pal);
    label->setWordWrap(true);
    if (centred)
        label->setAlignment(Qt::AlignCenter);
}

PasswordEdit::PasswordEdit(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    QAction* show = addAction(EyeIcon(palette().color(QPalette::Text)), TrailingPosition);
    // The action's button shows the text while it is held down, as a preview, and hides it again
    // on release; a click does nothing else.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        if (button->defaultAction() != show)
            continue;
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::pressed, this, [this] { setEchoMode(QLineEdit::Normal); });
        connect(button, &QToolButton::released, this, [this] { setEchoMode(QLineEdit::Password); });
    }
}

QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, int okId, int cancelId) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    SetCtrlId(ok, okId);
    SetCtrlId(cancel, cancelId);
    ok->setDefault(true);
    return buttons;
}

} // namespace kel
