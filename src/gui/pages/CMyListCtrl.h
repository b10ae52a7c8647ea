#pragma once
// The monitor grid: a list in report view that paints its cells over a light background in one
// pass (no separate background erase, the cells go through the widget's back buffer) and draws
// its own header items. The header-highlight flag serves the main view as the page's monitoring
// indicator: while it is on, each header item carries a blue strip and a blue text background.

#include "pages/CLabelGrid.h"
#include <QHeaderView>

#include <cstdint>

namespace kel {

class CMyListCtrl;

// Header items drawn by the grid: a beige face with a two-tone separator on the right, the text
// centred; blue underneath while the grid's highlight flag is on.
class CMyHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CMyHeader(CMyListCtrl* owner);

    static const QColor kFace;      // (203, 199, 184)
    static const QColor kHighlight; // (0, 128, 255)
    static const QColor kLineDark;  // (199, 197, 178)

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    CMyListCtrl* m_owner;
};

class CMyListCtrl : public CLabelGrid {
    Q_OBJECT
public:
    static const QColor kBackground; // (239, 246, 253)

    explicit CMyListCtrl(QWidget* parent = nullptr);

    std::uint8_t HeaderHighlight() const { return m_headerHighlight; }
    // Sets the flag; returns true when it changed (the caller then repaints the page).
    bool SetHeaderHighlight(std::uint8_t on);

    bool SelfPaint() const { return m_selfPaint; }
    // On: the grid fills its own background while painting. Off: the default handling.
    void SetSelfPaint(bool on);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    std::uint8_t m_headerHighlight = 0;
    bool m_selfPaint = false;
};

} // namespace kel
