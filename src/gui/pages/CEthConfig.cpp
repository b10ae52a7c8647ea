/*
 * Builds the network page and moves values between its controls and the station's NetSettings
 * words, reply delay and filter. SetStation records the object, and Refresh loads every control
 * from it. The lists write as soon as an item is activated. The address and number fields are
 * taken when one of them loses focus or when the page is left (OnKillActive). Both of those paths
 * go through Exchange, which checks the fields in a fixed order, stops at the first refused one,
 * sets m_invalid and shows the message only once even if focus moves while it is up.
 */
#include "pages/CEthConfig.h"

#include "common/LocalizerAdapters.h"
#include "common/OffListValue.h"
#include "common/QtText.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/PieLocalizer.h"
#include "pages/CIpAddressEdit.h"
#include "pages/PageSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kel {

namespace {

constexpr int kOctetMax = 255;

constexpr int kPortMax = 65535;
// Range of the reply delay enforced by Exchange; m_delay starts at 2, so an untouched delay field
// passes.
constexpr int kDelayMin = 2;
constexpr int kDelayMax = 65535;
constexpr int kGroupMargin = 10;

QLabel* MakeLabel(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    SetCtrlId(label, id);
    return label;
}

QComboBox* MakeList(QWidget* parent, int id) {
    auto* list = new QComboBox(parent);
    SetCtrlId(list, id);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

QLineEdit* MakeNumberEdit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    SetCtrlId(edit, id);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    // The fixed width holds seven digits plus padding, more than the five of 65535.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    return edit;
}

CIpAddressEdit* MakeAddress(QWidget* parent, int id) {
    auto* edit = new CIpAddressEdit(parent);
    SetCtrlId(edit, id);
    return edit;
}

// Each address takes four consecutive words from first on, and only the low byte of each word is
// read: a word 0x0132 shows as 50.
std::array<std::uint8_t, 4> OctetsOf(const NetSettings& net, int first) {
    std::array<std::uint8_t, 4> out{};
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(net.words[first + i] & 0xFF);
    return out;
}

// Each octet goes into a word of its own, which clears any high byte the word held.
void StoreOctets(NetSettings& net, int first, const std::array<std::uint8_t, 4>& octets) {
    for (int i = 0; i < 4; ++i)
        net.words[first + i] = octets[i];
}

// The list's item that stands for a value (its text's leading number is the value); -1 when
// none does. A prefix would not do: the value 1 would pick "16".
int FindValue(const QComboBox* list, int value) {
    // Items for which IsOffListItem is true are skipped, so only the list's own entries can match.
    for (int i = 0; i < list->count(); ++i)
        if (!IsOffListItem(list, i) && LeadingInt(list->itemText(i)) == value)
            return i;
    return -1;
}

} // namespace

CEthConfig::CEthConfig(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QWidget(parent), m_loc(loc), m_focusWatcher(new FocusLossWatcher(this)) {
    auto* group = new QGroupBox(this);
    SetCtrlId(group, kIdGroup);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(kGroupMargin, kGroupMargin, kGroupMargin, kGroupMargin);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    m_protocol = MakeList(group, kIdProtocol);
    m_mode = MakeList(group, kIdMode);
    m_ownIp = MakeAddress(group, kIdOwnIp);
    m_mask = MakeAddress(group, kIdMask);
    m_gateway = MakeAddress(group, kIdGateway);
    m_ownPortEdit = MakeNumberEdit(group, kIdOwnPort);
    m_remoteIp = MakeAddress(group, kIdRemoteIp);
    m_remotePortEdit = MakeNumberEdit(group, kIdRemotePort);
    // Each pair is a label's control ID and the control it labels; their order is the grid's row
    // order.
    const std::pair<int, QWidget*> rows[] = {
        {1061, m_protocol}, {1063, m_mode},        {1065, m_ownIp},    {1067, m_mask},
        {1069, m_gateway},  {1071, m_ownPortEdit}, {1073, m_remoteIp}, {1075, m_remotePortEdit},
    };
    int r = 0;
    std::vector<QLabel*> labels;
    for (const auto& [labelId, control] : rows) {
        QLabel* label = MakeLabel(group, labelId);
        label->setBuddy(control);
        labels.push_back(label);
        grid->addWidget(label, r, 0);
        // Lists and addresses share one width; the number edits keep theirs.
        if (qobject_cast<QLineEdit*>(control))
            grid->addWidget(control, r, 1, Qt::AlignLeft);
        else
            grid->addWidget(control, r, 1);
        ++r;
    }

    auto* lower = new QGridLayout;
    lower->setHorizontalSpacing(12);
    lower->setVerticalSpacing(8);
    // The rows below the group line up with the rows inside it.
    const int frame = group->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, group);
    lower->setContentsMargins(kGroupMargin + frame, 0, 0, 0);
    m_delayEdit = MakeNumberEdit(this, kIdDelay);
    QLabel* delayLabel = MakeLabel(this, 1077);
    labels.push_back(delayLabel);
    delayLabel->setBuddy(m_delayEdit);
    lower->addWidget(delayLabel, 0, 0);
    lower->addWidget(m_delayEdit, 0, 1);
    lower->addWidget(MakeLabel(this, 1079), 0, 2);
    m_filterLabel = MakeLabel(this, kIdFilterLabel);
    m_filter = MakeList(this, kIdFilter);
    m_filterLabel->setBuddy(m_filter);
    labels.push_back(m_filterLabel);
    lower->addWidget(m_filterLabel, 1, 0);
    lower->addWidget(m_filter, 1, 1);
    // Column 3 takes all spare width, so the delay and filter stay next to their labels.
    lower->setColumnStretch(3, 1);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(group);
    column->addLayout(lower);
    column->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(column);
    layout->addStretch(1);

    QtDialogTarget target(this);
    // Label widths are measured only after this call, so that they follow the language's texts.
    m_loc.ApplyDialog(&target, "EthConfig");
    // One label column for the group and the rows below it, whatever the language.
    int labelWidth = 0;
    for (QLabel* label : labels)
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QLabel* label : labels)
        label->setMinimumWidth(labelWidth);
    // The dialog framework shows the page's int fields when the page is created.
    m_ownPortEdit->setText(QString::number(m_ownPort));
    m_remotePortEdit->setText(QString::number(m_remotePort));
    m_delayEdit->setText(QString::number(m_delay));

    // The protocol list only rewrites word 0.
    connect(m_protocol, qOverload<int>(&QComboBox::activated), this, [this](int) { StoreMode(); });
    // The remote fields are enabled or disabled for the newly chosen item before word 0 is
    // rewritten.
    connect(m_mode, qOverload<int>(&QComboBox::activated), this, [this](int) {
        UpdateRemoteEnabled();
        StoreMode();
    });
    connect(m_filter, qOverload<int>(&QComboBox::activated), this, [this](int) {
        // Only a CKelIOData object has a filter; for any other object the activation stores
        // nothing.
        auto* io = dynamic_cast<CKelIOData*>(m_data);
        int value = 0;
        // Picking the value that is not in the list again keeps it.
        if (io && !IsOffListItem(m_filter, -1, &value))
            value = LeadingInt(m_filter->currentText());
        if (io)
            io->m_filter = static_cast<std::uint16_t>(value);
    });
    // The lists are not watched, since they store on activation.
    for (QWidget* field :
         {static_cast<QWidget*>(m_ownIp), static_cast<QWidget*>(m_mask),
          static_cast<QWidget*>(m_gateway), static_cast<QWidget*>(m_remoteIp),
          static_cast<QWidget*>(m_ownPortEdit), static_cast<QWidget*>(m_remotePortEdit),
          static_cast<QWidget*>(m_delayEdit)})
        m_focusWatcher->Watch(field, [this](QWidget* w) { OnFieldFocusLost(w); });
}

CEthConfig::~CEthConfig() = default;

// Returns the network block of either station model, or null for any other object or none; null
// turns Refresh and every store into a no-op.
NetSettings* CEthConfig::Net() const {
    if (auto* ad = dynamic_cast<CKelADData*>(m_data))
        return &ad->m_net;
    if (auto* io = dynamic_cast<CKelIOData*>(m_data))
        return &io->m_net;
    return nullptr;
}

std::uint16_t* CEthConfig::Delay() const {
    if (auto* ad = dynamic_cast<CKelADData*>(m_data))
        return &ad->m_replyDelay;
    if (auto* io = dynamic_cast<CKelIOData*>(m_data))
        return &io->m_replyDelay;
    return nullptr;
}

// The flag is cleared so that a refusal on the previous object does not block the new one; null
// leaves the controls showing the last object.
void CEthConfig::SetStation(CQorDataBase* data) {
    m_data = data;
    m_invalid = false;
    if (m_data)
        Refresh();
}

void CEthConfig::Refresh() {
    NetSettings* net = Net();
    if (!net)
        return;
    auto* io = dynamic_cast<CKelIOData*>(m_data);
    m_filterLabel->setVisible(io != nullptr);
    m_filter->setVisible(io != nullptr);
    // Delay() cannot be null here, because it accepts the same two types as Net().
    m_delay = *Delay();
    // Every list shows the value the object holds, one it does not offer as itself.
    if (io)
        SelectListValue(m_filter, FindValue(m_filter, io->m_filter), io->m_filter, m_loc);
    else
        SelectListValue(m_filter, 0, 0, m_loc);

    // Example: word 0x0102 gives protocol 1 (item 1) and mode 2 (item 1, which enables the remote
    // fields); 0x0502 gives protocol 5, which the list does not offer.
    const int word0 = net->words[NetSettings::kMode];
    const int protocol = word0 >> 8;
    SelectListValue(m_protocol, protocol <= 1 ? protocol : -1, protocol, m_loc);
    const int mode = word0 & 0xFF;
    SelectListValue(m_mode, mode >= 1 && mode <= 3 ? mode - 1 : -1, mode, m_loc);

    m_ownIp->SetAddress(OctetsOf(*net, NetSettings::kOwnIp));
    m_mask->SetAddress(OctetsOf(*net, NetSettings::kSubnet));
    m_gateway->SetAddress(OctetsOf(*net, NetSettings::kGateway));
    m_remoteIp->SetAddress(OctetsOf(*net, NetSettings::kRemoteIp));
    // Ports are whole words, read without masking.
    m_ownPort = net->words[NetSettings::kOwnPort];
    m_remotePort = net->words[NetSettings::kRemotePort];

    m_ownPortEdit->setText(QString::number(m_ownPort));
    m_remotePortEdit->setText(QString::number(m_remotePort));
    m_delayEdit->setText(QString::number(m_delay));
    // This runs last, after the mode list holds the object's item.
    UpdateRemoteEnabled();
}

void CEthConfig::UpdateRemoteEnabled() {
    // The remote address and port only mean something to a TCP client.
    const bool client = m_mode->currentIndex() == 1;
    m_remoteIp->setEnabled(client);
    m_remotePortEdit->setEnabled(client);
}

void CEthConfig::StoreMode() {
    NetSettings* net = Net();
    if (!net)
        return;
    // A list that shows a value it does not offer keeps that value in its byte.
    int protocol = 0;
    if (!IsOffListItem(m_protocol, -1, &protocol))
        protocol = m_protocol->currentIndex() == 1 ? 1 : 0;
    int mode = 0;
    if (!IsOffListItem(m_mode, -1, &mode)) {
        const int item = m_mode->currentIndex();
        // Items 0 to 2 map to 1 to 3, and no selection gives 0. Example: protocol 1 with mode item
        // 2 gives (1 << 8) + 3 = 0x0103.
        mode = item >= 0 && item <= 2 ? item + 1 : 0;
    }
    net->words[NetSettings::kMode] = static_cast<std::uint16_t>((protocol << 8) + (mode & 0xFF));
}

// Checks the own port, the remote port, the delay and then every octet of the four addresses, in
// that order, and returns at the first refusal, so one call shows at most one message. Number
// fields that pass are copied into m_ownPort, m_remotePort and m_delay as it goes. Octets are only
// checked here; StoreAddresses reads them later.
bool CEthConfig::Exchange() {
    struct Field {
        QLineEdit* edit;
        int min, max;
        int* value;
    };
    const Field fields[] = {
        {m_ownPortEdit, 0, kPortMax, &m_ownPort},
        {m_remotePortEdit, 0, kPortMax, &m_remotePort},
        {m_delayEdit, kDelayMin, kDelayMax, &m_delay},
    };
    for (const Field& f : fields) {
        int value = 0;
        if (CheckInt(f.edit->text(), f.min, f.max, value) == IntCheck::Ok) {
            *f.value = value;
            continue;
        }
        // Flag first: focus changes while the message is up must find the entry refused.
        m_invalid = true;
        // m_checking stops a focus change caused by the message from starting a second exchange
        // and a second message; OnFieldFocusLost also returns early while it is set.
        if (!m_checking) {
            m_checking = true;
            ExchangeInt(this, m_loc, f.edit->text(), f.min, f.max, value);
            m_checking = false;
        }
        f.edit->setFocus();
        f.edit->selectAll();
        return false;
    }
    // An octet above 255 is refused like a number out of range, with the focus kept on it,
    // rather than quietly becoming 255.
    for (CIpAddressEdit* address : {m_ownIp, m_mask, m_gateway, m_remoteIp})
        for (int i = 0; i < 4; ++i) {
            QLineEdit* octet = address->Octet(i);
            int value = 0;
            // An empty octet passes here, and Address() reads it as 0.
            if (octet->text().isEmpty() ||
                CheckInt(octet->text(), 0, kOctetMax, value) == IntCheck::Ok)
                continue;
            m_invalid = true;
            if (!m_checking) {
                m_checking = true;
                ExchangeInt(this, m_loc, octet->text(), 0, kOctetMax, value);
                m_checking = false;
            }
            octet->setFocus();
            octet->selectAll();
            return false;
        }
    return true;
}

void CEthConfig::StorePorts() {
    if (NetSettings* net = Net()) {
        // After Exchange the ports lie in 0..65535, so the cast keeps them whole.
        net->words[NetSettings::kOwnPort] = static_cast<std::uint16_t>(m_ownPort);
        net->words[NetSettings::kRemotePort] = static_cast<std::uint16_t>(m_remotePort);
    }
}

void CEthConfig::StoreDelay() {
    if (std::uint16_t* delay = Delay())
        *delay = static_cast<std::uint16_t>(m_delay);
}

void CEthConfig::StoreAddresses() {
    NetSettings* net = Net();
    if (!net)
        return;
    StoreOctets(*net, NetSettings::kOwnIp, m_ownIp->Address());
    StoreOctets(*net, NetSettings::kSubnet, m_mask->Address());
    StoreOctets(*net, NetSettings::kGateway, m_gateway->Address());
    StoreOctets(*net, NetSettings::kRemoteIp, m_remoteIp->Address());
}

// When a refused number is pending and the focus has left the page, the focus is pulled back into
// the field and nothing is checked again, so no second message appears. Otherwise every field is
// checked again, but only the group of the field that lost focus is stored: the delay, both ports,
// or all four addresses.
void CEthConfig::OnFieldFocusLost(QWidget* field) {
    if (!m_data || m_checking)
        return;
    const bool numberField =
        field == m_ownPortEdit || field == m_remotePortEdit || field == m_delayEdit;
    if (numberField && m_invalid && !IsInside(QApplication::focusWidget(), this)) {
        field->setFocus();
        return;
    }
    // Cleared before checking, so a field that has become valid frees the page; Exchange sets it
    // again on any refusal.
    m_invalid = false;
    if (!Exchange())
        return;
    if (field == m_delayEdit)
        StoreDelay();
    else if (numberField)
        StorePorts();
    else
        StoreAddresses();
}

bool CEthConfig::OnKillActive() {
    if (!m_data)
        return true;
    // Cleared for the same reason as on focus loss: only a refusal found now keeps the page.
    m_invalid = false;
    if (!Exchange())
        return false;
    // Take what the fields hold now: the station may change right after this answer, before
    // the field's own focus-loss handling runs.
    StorePorts();
    StoreDelay();
    StoreAddresses();
    return true;
}

} // namespace kel
