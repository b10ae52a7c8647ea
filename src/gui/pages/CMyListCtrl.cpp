/*
 * Gives the monitor grid its look. CMyHeader paints each header section itself and reads its
 * owner's highlight flag at paint time. CMyListCtrl installs two such headers, one for the grid
 * and one for the label column, and a light base colour. SetHeaderHighlight repaints both headers
 * only when the flag changes. With self-paint on, viewportEvent fills the damaged area with the
 * background before the base class draws the cells.
 */
#include "pages/CMyListCtrl.h"

#include <QPaintEvent>
#include <QPainter>

namespace kel {

const QColor CMyHeader::kFace(203, 199, 184);
const QColor CMyHeader::kHighlight(0, 128, 255);
const QColor CMyHeader::kLineDark(199, 197, 178);
const QColor CMyListCtrl::kBackground(239, 246, 253);

CMyHeader::CMyHeader(CMyListCtrl* owner) : QHeaderView(Qt::Horizontal, owner), m_owner(owner) {
    setSectionsClickable(false);
    setHighlightSections(false);
}

void CMyHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid())
        return;
    painter->save();
    // Header text is cut to 256 characters.
    const QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString().left(256) : QString();
    const bool highlight = m_owner->HeaderHighlight() != 0;

    painter->fillRect(rect, highlight ? kHighlight : palette().color(QPalette::Button));
    // The face leaves the bottom two pixels uncovered: a strip in the highlight colour while the
    // flag is on, otherwise the button colour.
    painter->fillRect(rect.adjusted(0, 0, 0, -2), kFace);
    // Separator: a dark and a white line, 3 pixels short of top and bottom.
    const int top = rect.top() + 3;
    const int bottom = rect.bottom() - 3;
    painter->setPen(kLineDark);
    painter->drawLine(rect.right() - 1, top, rect.right() - 1, bottom);
    painter->setPen(Qt::white);
    painter->drawLine(rect.right(), top, rect.right(), bottom);

    const QRect textRect = rect.adjusted(0, 2, 0, 0);
    painter->setPen(palette().color(QPalette::ButtonText));
    if (highlight) {
        // The text sits on the highlight colour, as opaque text would.
        QRect box = painter->fontMetrics().boundingRect(textRect, Qt::AlignCenter, text);
        painter->fillRect(box, kHighlight);
    }
    painter->drawText(textRect, Qt::AlignCenter, text);
    painter->restore();
}

CMyListCtrl::CMyListCtrl(QWidget* parent) : CLabelGrid(parent) {
    SetHeaders(new CMyHeader(this), new CMyHeader(this));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kBackground);
    setPalette(pal);
}

bool CMyListCtrl::SetHeaderHighlight(std::uint8_t on) {
    if (m_headerHighlight == on)
        return false;
    m_headerHighlight = on;
    // Both headers read the same flag, so both must repaint.
    horizontalHeader()->viewport()->update();
    LabelColumn()->horizontalHeader()->viewport()->update();
    return true;
}

void CMyListCtrl::SetSelfPaint(bool on) {
    m_selfPaint = on;
    // Painting the whole area in paintEvent makes the separate erase unnecessary.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, on);
    viewport()->setAutoFillBackground(!on);
    viewport()->update();
}

bool CMyListCtrl::viewportEvent(QEvent* event) {
    if (m_selfPaint && event->type() == QEvent::Paint) {
        QPainter painter(viewport());
        // Only the event's rectangle is filled, before the base class draws the items over it.
        painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), kBackground);
    }
    return CLabelGrid::viewportEvent(event);
}

} // namespace kel
