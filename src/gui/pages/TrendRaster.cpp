#include "pages/TrendRaster.h"

#include <algorithm>
#include <cmath>

namespace kel {

TrendRaster::TrendRaster(QImage& image, const QRect& clip, int width)
    : m_image(image), m_clip(clip.intersected(image.rect())), m_width(std::max(1, width)) {}

void TrendRaster::Polyline(const QPointF* points, int count) {
    if (count == 1) {
        Run(static_cast<int>(std::floor(points[0].x())), static_cast<int>(std::floor(points[0].y())),
            static_cast<int>(std::floor(points[0].y())));
        return;
    }
    // The points that fall in one pixel column make one run; then the segment on to the next
    // column's first point. A decimated line is mostly such runs.
    int i = 0;
    while (i < count) {
        const double column = std::floor(points[i].x());
        double low = points[i].y();
        double high = low;
        int j = i + 1;
        for (; j < count && std::floor(points[j].x()) == column; ++j) {
            low = std::min(low, points[j].y());
            high = std::max(high, points[j].y());
        }
        if (j > i + 1)
            Run(static_cast<int>(column), static_cast<int>(std::floor(low)),
                static_cast<int>(std::floor(high)));
        if (j < count)
            Segment(points[j - 1].x(), points[j - 1].y(), points[j].x(), points[j].y());
        i = j;
    }
}

void TrendRaster::Dot(const QPointF& at, int size) {
    const int left = static_cast<int>(std::floor(at.x() - size / 2.0));
    const int top = static_cast<int>(std::floor(at.y() - size / 2.0));
    const int width = m_width;
    m_width = 1;
    for (int x = left; x < left + size; ++x)
        Run(x, top, top + size - 1);
    m_width = width;
}

void TrendRaster::Segment(double x0, double y0, double x1, double y1) {
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int first = static_cast<int>(std::floor(x0));
    const int last = static_cast<int>(std::floor(x1));
    if (first == last) {
        Run(first, static_cast<int>(std::floor(y0)), static_cast<int>(std::floor(y1)));
        return;
    }
    if (last < m_clip.left() || first > m_clip.right())
        return;
    // Per column crossed, the heights at its edges (the segment's own ends in its end columns).
    const double slope = (y1 - y0) / (x1 - x0);
    const int from = std::max(first, m_clip.left() - m_width);
    const int to = std::min(last, m_clip.right());
    for (int x = from; x <= to; ++x) {
        const double left = x == first ? x0 : x;
        const double right = x == last ? x1 : x + 1.0;
        const double a = y0 + (left - x0) * slope;
        const double b = y0 + (right - x0) * slope;
        // A shallow segment's run is a single pixel; a steep one's meets the next column's.
        Run(x, static_cast<int>(std::floor(a)), static_cast<int>(std::floor(b)));
    }
}

void TrendRaster::Run(int x, int y0, int y1) {
    if (y1 < y0)
        std::swap(y0, y1);
    y1 += m_width - 1; // a wide line is as tall as it is wide where it runs flat
    const int top = std::max(y0, m_clip.top());
    const int bottom = std::min(y1, m_clip.bottom());
    const int left = std::max(x, m_clip.left());
    const int right = std::min(x + m_width - 1, m_clip.right());
    if (top > bottom || left > right)
        return;
    const auto stride = static_cast<std::size_t>(m_image.bytesPerLine()) / sizeof(QRgb);
    auto* row = reinterpret_cast<QRgb*>(m_image.bits()) + static_cast<std::size_t>(top) * stride;
    for (int y = top; y <= bottom; ++y, row += stride)
        for (int px = left; px <= right; ++px)
            row[px] = m_colour;
}

} // namespace kel
