/*
 * Edits a four-part address in a framed row of four line edits separated by dot labels, with focus
 * handed to the first part. The frame filters the parts' keys so that '.', space, Backspace and
 * the arrow keys move between parts. Typing a third digit jumps to the next part. SetAddress and
 * Address convert between the parts' texts and four bytes, and Address reads values above 255 as
 * 255.
 */
#include "pages/CIpAddressEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace kel {

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    // All four parts share one validator that allows up to three digits, so values up to 999 can
    // be typed; Address() caps them at 255.
    auto* validator = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setBackgroundRole(QPalette::Base);
            layout->addWidget(dot);
        }
        auto* octet = new QLineEdit(this);
        octet->setFrame(false);
        octet->setAlignment(Qt::AlignCenter);
        octet->setValidator(validator);
        octet->setMaxLength(3);
        octet->setText(QStringLiteral("0"));
        octet->installEventFilter(this);
        // Each part is at least as wide as four digits.
        octet->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("2555")));
        layout->addWidget(octet, 1);
        m_octets[i] = octet;
        connect(octet, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // Only an edit by the user moves on: setText in SetAddress does not emit textEdited,
            // so loading an address leaves the focus alone. The last part never jumps.
            if (text.size() == 3 && i < 3)
                FocusOctet(i + 1, false);
        });
    }
    setFocusProxy(m_octets[0]);
}

QSize CIpAddressEdit::sizeHint() const {
    const int w = fontMetrics().horizontalAdvance(QStringLiteral("2555.2555.2555.2555")) + 16;
    return {w, m_octets[0]->sizeHint().height() + 2};
}

void CIpAddressEdit::SetAddress(const std::array<std::uint8_t, 4>& octets) {
    for (int i = 0; i < 4; ++i)
        m_octets[i]->setText(QString::number(octets[i]));
}

std::array<std::uint8_t, 4> CIpAddressEdit::Address() const {
    std::array<std::uint8_t, 4> out{};
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(std::min(255, m_octets[i]->text().toInt()));
    return out;
}

QString CIpAddressEdit::Text() const {
    const auto a = Address();
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

void CIpAddressEdit::FocusOctet(int i, bool atEnd) {
    QLineEdit* next = m_octets[i];
    next->setFocus(Qt::OtherFocusReason);
    if (atEnd)
        next->end(false);
    else
        next->selectAll();
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    auto* octet = qobject_cast<QLineEdit*>(watched);
    // i is 4 for any object that is not one of the parts, including when the cast gives null, and
    // those events go to the base class.
    const int i =
        static_cast<int>(std::find(m_octets.begin(), m_octets.end(), octet) - m_octets.begin());
    if (i >= 4)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString t = key->text();
        if ((t == QLatin1String(".") || t == QLatin1String(" ")) &&
            !(key->modifiers() & Qt::ControlModifier)) {
            // '.' and space are always consumed, but they move on only from a non-empty part other
            // than the last, so a second dot cannot skip a part.
            if (i < 3 && !octet->text().isEmpty())
                FocusOctet(i + 1, false);
            return true;
        }
        // A selection counts as neither start nor end, so an arrow key first acts inside the part.
        const bool atStart = octet->cursorPosition() == 0 && !octet->hasSelectedText();
        const bool atEnd =
            octet->cursorPosition() == octet->text().size() && !octet->hasSelectedText();
        // Backspace in an empty part moves to the end of the previous part, so repeated Backspace
        // keeps erasing across parts.
        if (key->key() == Qt::Key_Backspace && octet->text().isEmpty() && i > 0) {
            FocusOctet(i - 1, true);
            return true;
        }
        if (key->key() == Qt::Key_Left && atStart && i > 0) {
            FocusOctet(i - 1, true);
            return true;
        }
        if (key->key() == Qt::Key_Right && atEnd && i < 3) {
            FocusOctet(i + 1, false);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CIpAddressEdit::changeEvent(QEvent* event) {
    // A disabled address reads as greyed out, like a disabled edit.
    if (event->type() == QEvent::EnabledChange)
        setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    QFrame::changeEvent(event);
}

} // namespace kel
