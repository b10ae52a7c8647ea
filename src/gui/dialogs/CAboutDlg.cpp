/*
 * Builds the About box. The program icon spans three rows beside the product, version and maker
 * labels, and an OK button accepts the dialog. The product, maker and OK controls get no text
 * here; they are only given control ids before ApplyDialogTexts is called with the "AboutDlg"
 * section.
 */
#include "dialogs/CAboutDlg.h"

#include "common/LocalizerAdapters.h"
#include "dialogs/DialogSupport.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace kel {

CAboutDlg::CAboutDlg(const PieLang::PieLocalizer& localizer, QWidget* parent) : QDialog(parent) {
    setObjectName("AboutDlg");
    setWindowIcon(AppIcon());

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(48, 48));
    auto* product = new QLabel(this);
    SetCtrlId(product, kIdProduct);
    // Version is the only label given its text directly. It is mouse-selectable so the text can be
    // copied.
    auto* version = new QLabel(QString::fromLatin1(kVersion), this);
    SetCtrlId(version, kIdVersion);
    MakeNoteLine(version, false);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* maker = new QLabel(this);
    SetCtrlId(maker, kIdMaker);
    maker->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    SetCtrlId(ok, kIdOk);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 14);
    grid->setHorizontalSpacing(16);
    // The icon spans rows 0 to 2 in column 0. Column 1 stretches, so the wrapping maker line takes
    // the spare width.
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(product, 0, 1);
    grid->addWidget(version, 1, 1);
    grid->addWidget(maker, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    ApplyDialogTexts(localizer, this, "AboutDlg");
    FixDialogSize(this, 440);
}

} // namespace kel
