#include "pages/CProgDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"

#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kel {

namespace {

// The dialog borrows the Cancel text of the "PrefsDlg" section; that section's title and other
// items belong to the Preferences dialog, so only the controls this dialog has take texts.
class CancelTextTarget : public QtDialogTarget {
public:
    using QtDialogTarget::QtDialogTarget;
    void SetTitle(const std::string&) override {}
};

} // namespace

CProgDlg::CProgDlg(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QDialog(parent), m_loc(loc) {
    setModal(true);
    // A small fixed box: a close button, but nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    m_group = new QGroupBox(this);
    SetCtrlId(m_group, kIdGroup);
    m_bar = new QProgressBar(m_group);
    SetCtrlId(m_bar, kIdBar);
    m_bar->setTextVisible(false);
    m_percentText = new QLabel(m_group);
    SetCtrlId(m_percentText, kIdPercent);
    m_percentText->setMinimumWidth(m_percentText->fontMetrics().horizontalAdvance("100%") + 6);
    m_percentText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetCtrlId(m_cancel, kIdCancel);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout(m_group);
    row->addWidget(m_bar, 1);
    row->addWidget(m_percentText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_group);
    layout->addLayout(buttons);
    // Wide enough for the group text in either language; the height is the layout's.
    m_group->setMinimumWidth(fontMetrics().averageCharWidth() * 52);
}

void CProgDlg::SetUp(int totalSteps, int mode, int station, int position, int count) {
    m_total = std::max(1, totalSteps);
    m_mode = mode;
    m_station = station;
    m_position = position;
    m_count = count;
}

QString CProgDlg::GroupText() const {
    return m_group->title();
}

void CProgDlg::InitDialog() {
    CancelTextTarget target(this);
    m_loc.ApplyDialog(&target, "PrefsDlg");
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_counter = 0;
    m_percent = 0;
    m_percentText->setText(QStringLiteral("0%"));
    // In a run over several stations the user also sees how far the run has got.
    const QString position =
        m_count > 1
            ? QStringLiteral(" ") +
                  ToQ(FormatText(m_loc.GetExtString("progress-station-of"), {m_position, m_count}))
            : QString();
    if (m_mode == kDownload) {
        setWindowTitle(ToQ(m_loc.GetSpeString("download")));
        m_group->setTitle(ToQ(FormatText(m_loc.GetTipString("tip-down-note"), {m_station})) +
                          position);
    } else if (m_mode == kUpload) {
        setWindowTitle(ToQ(m_loc.GetSpeString("upload")));
        m_group->setTitle(ToQ(FormatText(m_loc.GetTipString("tip-up-note"), {m_station})) +
                          position);
    } else if (m_mode == kCompareRead) {
        // An upload underneath, but nothing of the project changes: the user is told so.
        setWindowTitle(ToQ(m_loc.GetExtString("compare-progress-title")));
        m_group->setTitle(
            ToQ(FormatText(m_loc.GetExtString("compare-progress-note"), {m_station})) + position);
    }
    adjustSize();
    if (QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

CProgDlg::~CProgDlg() {
    if (m_loop)
        m_loop->exit();
}

int CProgDlg::exec() {
    if (m_loop)
        return Rejected; // one run at a time
    // A window kept up from the previous station of the run shows the next one's texts and an
    // empty bar in place: the centring below moves nothing for an unchanged size.
    InitDialog();
    if (!isVisible())
        show(); // modal: the dialog is set so
    QEventLoop loop;
    m_loop = &loop;
    m_result = Rejected;
    setResult(Rejected);
    QPointer<CProgDlg> alive(this);
    loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return Rejected;
    m_loop = nullptr;
    if (!(m_result == Accepted && MoreToCome()))
        hide();
    return m_result;
}

void CProgDlg::done(int result) {
    m_result = result;
    setResult(result);
    // Gone at once, before whatever the end brings up (a failure's message box), unless the
    // next station of the run follows.
    if (!(result == Accepted && MoreToCome()))
        hide();
    if (m_loop)
        m_loop->exit();
}

void CProgDlg::Finish() {
    if (!m_loop)
        hide();
}

void CProgDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Hidden from outside (its owner went away): the run cannot go on without its window.
    if (m_loop)
        m_loop->exit();
}

void CProgDlg::Step() {
    ++m_counter;
    m_percent = (100 / m_total) * m_counter;
    m_bar->setValue(std::min(m_percent, 100));
    m_percentText->setText(QStringLiteral("%1%").arg(m_percent));
    if (m_counter == m_total)
        done(QDialog::Accepted);
}

} // namespace kel
