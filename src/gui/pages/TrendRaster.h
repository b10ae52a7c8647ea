#pragma once
// Lines of the trend plot written straight into the picture's pixels. A decimated trend is mostly
// vertical runs within single pixel columns; a general painter spends far more on each of those
// short segments than on its pixels, so the plot draws them here: each segment becomes, per pixel
// column it crosses, one vertical run of pixels between the heights the segment has at that
// column's edges. That is the look of a non-antialiased line (a shallow segment one pixel per
// column, a steep one a run per column), drawn in one pass over the columns.

#include <QImage>
#include <QPointF>
#include <QRect>

namespace kel {

class TrendRaster {
public:
    // Draws into `image` (32 bits a pixel) within `clip` (device pixels), `width` pixels wide.
    TrendRaster(QImage& image, const QRect& clip, int width);

    void SetColour(QRgb colour) { m_colour = colour | 0xff000000u; }
    // A polyline in device pixels (x may lie far outside the clip; only the columns inside cost).
    void Polyline(const QPointF* points, int count);
    // A square dot of `size` pixels centred on the point.
    void Dot(const QPointF& at, int size);

private:
    void Segment(double x0, double y0, double x1, double y1);
    // Pixels of column x from row y0 to y1 (either order), `m_width` wide, clipped.
    void Run(int x, int y0, int y1);

    QImage& m_image;
    QRect m_clip;
    int m_width;
    QRgb m_colour = 0xff000000u;
};

} // namespace kel
