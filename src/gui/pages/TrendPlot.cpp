/*
 * Draws the time trend of one station's channels and handles the user's zoom and pan. Refresh
 * compares a Key of everything the reduction depends on. When it differs, Refresh asks
 * DecimateTrend for per-column strokes and NiceValueScale for the value axis. Render draws the
 * axes, the lines (through TrendRaster), the legend and any message into m_picture. paintEvent
 * reuses that picture and paints the zoom band and the hover cursor over it. Mouse, wheel and key
 * input go through ZoomTime or PanTime into UserRange, which rounds the window and emits
 * RangeChangedByUser. CurrentLayout caches the margins and legend boxes until the size, channels
 * or font change.
 */
#include "pages/TrendPlot.h"

#include "pages/TrendRaster.h"
#include "workflow/TrendHistory.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

constexpr int kPad = 6;
constexpr int kTick = 4;
constexpr int kSwatch = 14;
constexpr int kWideLine = 2;
// Sets of up to six channels get lines two pixels wide; larger sets get one pixel.
constexpr std::size_t kWideLinesUpTo = 6;
// 0.8 and 1.25 multiply to 1, so one wheel step in followed by one step out restores the span.
constexpr double kZoomIn = 0.8;
constexpr double kZoomOut = 1.25;
// A left-drag narrower than this is a click, not a span to zoom into.
constexpr int kLeastBand = 4;

QString TimeText(double ms, const QString& format) {
    // Rounds to whole milliseconds and formats in local time.
    return QDateTime::fromMSecsSinceEpoch(std::llround(ms)).toString(format);
}

// The grid: the text colour faded into the background, mixed here once. A translucent pen
// would be blended pixel by pixel along every grid line at every redraw, which costs more than
// all the lines of the channels.
QColor GridColour(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    // Mixes 40/255 of the text colour with 215/255 of the base. With black text on white, each
    // channel is (0·40 + 255·215) / 255 = 215, a light grey.
    auto mix = [](int a, int b) { return (a * 40 + b * 215) / 255; };
    return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                  mix(text.blue(), base.blue()));
}

} // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    // StrongFocus lets the arrow and +/- keys reach keyPressEvent. Mouse tracking lets the cursor
    // follow the pointer with no button held.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // paintEvent covers the whole widget with the picture, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
}

void TrendPlot::SetSource(Source source) {
    m_source = std::move(source);
    Invalidate();
}

void TrendPlot::SetChannels(std::vector<TrendPlotChannel> channels, bool digital) {
    m_channels = std::move(channels);
    m_digital = digital;
    // Bumping the version changes the Key, so Refresh reduces again even when the new list has as
    // many channels as the old one.
    ++m_channelsVersion;
    m_layoutValid = false;
    Invalidate();
}

void TrendPlot::SetUntil(std::int64_t untilMs) {
    if (untilMs == m_untilMs)
        return;
    m_untilMs = untilMs;
    Invalidate();
}

void TrendPlot::SetRange(double fromMs, double toMs) {
    if (fromMs == m_fromMs && toMs == m_toMs)
        return;
    m_fromMs = fromMs;
    // Keeps the span at least 1 ms, since ZoomTime, PanTime and the window scale by it.
    m_toMs = std::max(toMs, fromMs + 1);
    Invalidate();
}

void TrendPlot::SetMessage(const QString& message) {
    if (message == m_message)
        return;
    m_message = message;
    Invalidate();
}

void TrendPlot::Invalidate() {
    // Only the picture is marked stale here. Whether the samples are reduced again is decided by
    // Refresh comparing its Key.
    m_pictureValid = false;
    update();
}

// --- Zoom and pan -----------------------------------------------------------------------------

void TrendPlot::UserRange(double fromMs, double toMs) {
    // Unlike SetRange, this rounds to whole milliseconds and announces the change.
    m_fromMs = std::round(fromMs);
    m_toMs = std::max(m_fromMs + 1, std::round(toMs));
    Invalidate();
    emit RangeChangedByUser();
}

void TrendPlot::ZoomTime(double factor, double anchorX) {
    const QRect plot = PlotArea();
    if (plot.width() <= 0)
        return;
    const double span = m_toMs - m_fromMs;
    // at is the anchor's fraction across the plot. For a plot 600 px wide starting at x = 50,
    // anchorX 350 gives at = 0.5. With a 60 000 ms span and factor 0.8, newSpan is 48 000 and from
    // is anchor − 24 000, so the time under the pointer stays put.
    const double at = std::clamp((anchorX - plot.left()) / plot.width(), 0.0, 1.0);
    const double anchor = m_fromMs + at * span;
    // Zooming stops at one second and at one day.
    const double newSpan = std::clamp(span * factor, kLeastSpanMs, kMostSpanMs);
    const double from = anchor - at * newSpan;
    UserRange(from, from + newSpan);
}

void TrendPlot::PanTime(double pixels) {
    const QRect plot = PlotArea();
    if (plot.width() <= 0)
        return;
    // For example, 60 px on a 600 px plot showing 60 s shifts the window by 6 000 ms.
    const double shift = pixels / plot.width() * (m_toMs - m_fromMs);
    UserRange(m_fromMs + shift, m_toMs + shift);
}

void TrendPlot::wheelEvent(QWheelEvent* event) {
    // Only the sign of the wheel delta is used: each event zooms one step, however far the wheel
    // turned.
    const int steps = event->angleDelta().y();
    if (steps != 0)
        ZoomTime(steps > 0 ? kZoomIn : kZoomOut, event->position().x());
    event->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    if (event->button() == Qt::LeftButton) {
        m_banding = true;
        m_bandFrom = m_bandTo = x;
    } else if (event->button() == Qt::RightButton) {
        m_panning = true;
        m_panned = false;
        // m_panned stays false until the pointer has moved, so the release can tell a drag from a
        // plain click.
        m_panFrom = event->position().x();
    } else {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (m_panning) {
        const double dx = x - m_panFrom;
        // m_panFrom moves only after a whole pixel, so slower sub-pixel motion adds up instead of
        // being lost.
        if (std::abs(dx) >= 1) {
            PanTime(-dx); // the plot moves with the pointer
            m_panFrom = x;
            m_panned = true;
        }
    }
    if (m_banding) {
        const QRect plot = PlotArea();
        // right() + 1 lets the band reach the plot's right edge.
        m_bandTo = std::clamp(static_cast<int>(x), plot.left(), plot.right() + 1);
        update();
    }
    // The hover cursor follows the pointer during drags too.
    HoverAt(static_cast<int>(x));
    event->accept();
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (event->button() == Qt::LeftButton && m_banding) {
        m_banding = false;
        const QRect plot = PlotArea();
        const int from = std::clamp(std::min(m_bandFrom, m_bandTo), plot.left(), plot.right() + 1);
        const int to = std::clamp(std::max(m_bandFrom, m_bandTo), plot.left(), plot.right() + 1);
        // A band 3 px wide counts as a click and only the band is erased. On a 600 px plot showing
        // 60 s, a 100 px band zooms to 10 s, centred on the band and never narrower than
        // kLeastSpanMs.
        if (to - from >= kLeastBand && plot.width() > 0) {
            const TrendWindow w = Window();
            const double start = w.TimeOf(from - plot.left());
            const double end = w.TimeOf(to - plot.left());
            const double span = std::max(kLeastSpanMs, end - start);
            const double middle = (start + end) / 2;
            UserRange(middle - span / 2, middle + span / 2);
        } else {
            update();
        }
    } else if (event->button() == Qt::RightButton && m_panning) {
        m_panning = false;
        if (!m_panned)
            ZoomTime(2.0, x);
    } else {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
}

bool TrendPlot::event(QEvent* event) {
    // The hint is for the edges (the axes, the legend): over the lines it would hide the
    // values the cursor shows.
    if (event->type() == QEvent::ToolTip &&
        PlotArea().contains(static_cast<QHelpEvent*>(event)->pos())) {
        // Returning true after ignore swallows the tooltip over the plot area. The edges still get
        // their hints through QWidget::event.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void TrendPlot::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // -1 is outside any plot, so the cursor is hidden.
    HoverAt(-1);
}

void TrendPlot::keyPressEvent(QKeyEvent* event) {
    const QRect plot = PlotArea();
    switch (event->key()) {
    case Qt::Key_Left:
        // Each arrow key moves the window by a tenth of the plot width.
        PanTime(-plot.width() / 10.0);
        break;
    case Qt::Key_Right:
        PanTime(plot.width() / 10.0);
        break;
    case Qt::Key_Plus:
    // Key_Equal also zooms in, so the unshifted key of a +/= keycap works.
    case Qt::Key_Equal:
        ZoomTime(kZoomIn, plot.center().x());
        break;
    case Qt::Key_Minus:
        ZoomTime(kZoomOut, plot.center().x());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// --- Layout and reduction ---------------------------------------------------------------------

const TrendPlot::Layout& TrendPlot::CurrentLayout() const {
    // The cache is keyed on the size. Channel, font, palette and style changes clear m_layoutValid
    // instead.
    if (m_layoutValid && m_layoutSize == size())
        return m_layout;
    m_layoutValid = true;
    m_layoutSize = size();
    const QFontMetrics fm = fontMetrics();
    const int lineHeight = fm.height();
    int left = 0;
    if (m_digital) {
        for (const TrendPlotChannel& c : m_channels)
            left = std::max(left, fm.horizontalAdvance(c.label));
        // A digital plot's left margin fits the longest lane name, but is never narrower than
        // "X00".
        left = std::max(left, fm.horizontalAdvance(QStringLiteral("X00")));
    } else {
        // Room for any register value, so the plot does not shift as the values change.
        left = fm.horizontalAdvance(QStringLiteral("-32768"));
    }
    // The margin holds the label, a pad, the tick and the 4 px gap that DrawLabel leaves at
    // plot.left() − kTick − 4.
    left += kPad + kTick + 4;
    const int timeLabel = fm.horizontalAdvance(QStringLiteral("00:00:00"));
    // Half a time label on the right lets a tick at the right edge show its centred label.
    const int right = timeLabel / 2 + kPad;
    const int top = lineHeight / 2 + kPad;

    // The legend flows in rows under the time axis, as many as its names need.
    Layout layout;
    const int rowHeight = lineHeight + 4;
    const int legendWidth = width() - 2 * kPad;
    int x = 0;
    int row = 0;
    for (const TrendPlotChannel& c : m_channels) {
        const int itemWidth = kSwatch + 4 + fm.horizontalAdvance(c.label);
        // An item wraps only when it is not first in its row, so a name wider than the legend sits
        // alone on its own row.
        if (x > 0 && x + itemWidth > legendWidth) {
            x = 0;
            ++row;
        }
        layout.legendItems.emplace_back(kPad + x, row * rowHeight, itemWidth, lineHeight);
        x += itemWidth + 2 * kSwatch;
    }
    const int legendHeight = m_channels.empty() ? 0 : (row + 1) * rowHeight;
    // Items are measured from row 0 and then shifted down, so the legend sits against the widget's
    // bottom.
    layout.legendTop = height() - kPad - legendHeight;
    for (QRect& item : layout.legendItems)
        item.translate(0, layout.legendTop);
    // Below the plot come the tick, a row of time labels, a pad, the legend and a last pad.
    const int bottom = kTick + lineHeight + kPad + legendHeight + kPad;
    layout.plot =
        QRect(left, top, std::max(1, width() - left - right), std::max(1, height() - top - bottom));
    m_layout = std::move(layout);
    return m_layout;
}

QRect TrendPlot::PlotArea() const {
    return CurrentLayout().plot;
}

const QStaticText& TrendPlot::Label(const QString& text) const {
    auto it = m_labels.find(text);
    if (it == m_labels.end()) {
        // The whole cache is dropped once it passes 500 texts, since every new time label adds
        // one.
        if (m_labels.size() > 500) // the time labels of a long session
            m_labels.clear();
        QStaticText label(text);
        label.setTextFormat(Qt::PlainText);
        label.setPerformanceHint(QStaticText::AggressiveCaching);
        // Shaped with the current font; changeEvent clears the cache when the font changes.
        label.prepare(QTransform(), font());
        it = m_labels.insert(text, label);
    }
    return *it;
}

void TrendPlot::DrawLabel(QPainter& p, const QString& text, int x, int y,
                          Qt::Alignment align) const {
    // (x, y) is the label's left, centre or right end by `align`, at its vertical middle.
    const QStaticText& label = Label(text);
    const QSizeF size = label.size();
    double left = x;
    if (align & Qt::AlignRight)
        left = x - size.width();
    else if (align & Qt::AlignHCenter)
        left = x - size.width() / 2;
    p.drawStaticText(QPointF(left, y - size.height() / 2), label);
}

TrendWindow TrendPlot::Window() const {
    // The plot width, at least 1, is the number of pixel columns the window maps time onto.
    return {m_fromMs, m_toMs, std::max(1, PlotArea().width())};
}

void TrendPlot::Refresh() {
    const StationTrend* trend = m_source ? m_source() : nullptr;
    const QRect plot = PlotArea();
    // The value axis fits its ticks to the plot's height.
    const int maxTicks = std::max(2, plot.height() / (2 * fontMetrics().height()));
    // The trend pointer and its Added count make a different station, or new samples, force a
    // fresh reduction.
    const Key key{trend,    trend ? trend->Added() : 0, m_untilMs, m_fromMs, m_toMs, plot.width(),
                  maxTicks, m_channelsVersion};
    if (m_reduced && key == m_key)
        return;
    m_key = key;
    m_reduced = true;
    // A fresh reduction makes the kept picture stale.
    m_pictureValid = false;
    if (trend) {
        std::vector<int> indexes;
        indexes.reserve(m_channels.size());
        for (const TrendPlotChannel& c : m_channels)
            indexes.push_back(c.index);
        m_drawn = DecimateTrend(*trend, indexes, Window(), m_untilMs, m_digital);
    } else {
        m_drawn = DecimatedTrend();
        // With no trend, there is still one empty line per channel, so loops indexed by channel
        // stay in step.
        m_drawn.lines.resize(m_channels.size());
    }
    // The value axis is fitted to the reduced low and high, so it follows what is visible.
    m_scale = NiceValueScale(m_drawn.low, m_drawn.high, maxTicks);
}

const DecimatedTrend& TrendPlot::Drawn() {
    // Refreshing first lets callers outside a paint see data that matches the current window.
    Refresh();
    return m_drawn;
}

const ValueScale& TrendPlot::Scale() {
    Refresh();
    return m_scale;
}

double TrendPlot::YOf(std::size_t channel, double value, const QRect& plot) const {
    if (m_digital) {
        // In a digital plot, each channel gets an equal lane. A nonzero value sits 20% from the
        // lane's top and zero sits at 80%. With 4 channels on 400 px, channel 2 draws 1 at top +
        // 220 and 0 at top + 280.
        const double lane =
            static_cast<double>(plot.height()) / std::max<std::size_t>(1, m_channels.size());
        return plot.top() + lane * (static_cast<double>(channel) + (value != 0 ? 0.2 : 0.8));
    }
    const double span = m_scale.high - m_scale.low;
    // In an analog plot, all channels share m_scale: high maps to the top row and low to the
    // bottom row. It uses the scale from the last Refresh.
    return plot.top() + (m_scale.high - value) / span * (plot.height() - 1);
}

// --- Painting ---------------------------------------------------------------------------------

void TrendPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the picture is dropped; CurrentLayout notices the new size by itself.
    m_pictureValid = false;
}

void TrendPlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        m_layoutValid = false;
        // Kept labels were shaped with the old font, and the layout was measured with it.
        m_labels.clear();
        Invalidate();
    }
}

QImage TrendPlot::Picture() {
    Refresh();
    const qreal ratio = devicePixelRatioF();
    // The image is in device pixels, without alpha; Render fills all of it with the base colour.
    QImage image(size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    Render(image);
    return image;
}

void TrendPlot::paintEvent(QPaintEvent*) {
    Refresh();
    const qreal ratio = devicePixelRatioF();
    // The picture is drawn again when its data changed or the size or pixel ratio differ.
    // Otherwise only the band and cursor are painted over it.
    if (!m_pictureValid || m_picture.size() != size() * ratio) {
        // Kept for the repaints that only move the cursor; reused while the size stays.
        if (m_picture.size() != size() * ratio) {
            m_picture = QImage(size() * ratio, QImage::Format_RGB32);
            m_picture.setDevicePixelRatio(ratio);
        }
        Render(m_picture);
        m_pictureValid = true;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
    // The band spans the plot's height between press and pointer, in the highlight colour at low
    // alpha.
    if (m_banding && m_bandTo != m_bandFrom) {
        const QRect plot = PlotArea();
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(60);
        p.fillRect(QRect(QPoint(std::min(m_bandFrom, m_bandTo), plot.top()),
                         QPoint(std::max(m_bandFrom, m_bandTo), plot.bottom())),
                   fill);
    }
    DrawHover(p);
}

void TrendPlot::Render(QImage& image) {
    const Layout& layout = CurrentLayout();
    {
        // The painter ends with its scope, before DrawLines hands the image to TrendRaster. A
        // second painter then puts the legend and message over the lines.
        QPainter p(&image);
        p.fillRect(rect(), palette().color(QPalette::Base));
        DrawAxes(p, layout);
    }
    DrawLines(image, layout);
    QPainter p(&image);
    DrawLegend(p, layout);
    if (!m_message.isEmpty()) {
        p.setPen(palette().color(QPalette::Text));
        p.drawText(layout.plot.adjusted(kPad, kPad, -kPad, -kPad),
                   Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
}

void TrendPlot::DrawAxes(QPainter& p, const Layout& layout) {
    const QRect& plot = layout.plot;
    const QFontMetrics fm = fontMetrics();
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = GridColour(palette());

    // Time: ticks on whole steps of local time, labelled where the label fits.
    const TrendWindow w = Window();
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00"));
    // The step is chosen so that a label plus 3·kPad of space fits between ticks.
    const std::int64_t step = TimeTickStepMs(w, labelWidth + 3 * kPad);
    // The zone's offset once: converting each tick to local time asks the time zone rules every
    // time, which costs more than drawing the whole plot.
    const auto offset =
        static_cast<std::int64_t>(
            QDateTime::fromMSecsSinceEpoch(std::llround(m_fromMs)).offsetFromUtc()) *
        1000;
    const QString format = TimeTickFormat(step);
    constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
    for (std::int64_t t : TimeTicks(w, step, offset)) {
        // Each tick's x is the floor of its window position, offset by the plot's left edge.
        const int x = plot.left() + static_cast<int>(std::floor(w.XOf(static_cast<double>(t))));
        p.setPen(grid);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(text);
        p.drawLine(x, plot.bottom() + 1, x, plot.bottom() + kTick);
        // The double modulo keeps times before midnight in range. t + offset = −3 600 000 gives −3
        // 600 000 % kDayMs = −3 600 000, and adding a day gives 82 800 000, which is 23:00.
        const std::int64_t local = ((t + offset) % kDayMs + kDayMs) % kDayMs;
        const QString label =
            QTime::fromMSecsSinceStartOfDay(static_cast<int>(local)).toString(format);
        const double half = Label(label).size().width() / 2;
        // A label that would stick out past either widget edge is left out; its tick and grid line
        // stay.
        if (x - half >= 0 && x + half <= width())
            DrawLabel(p, label, x, plot.bottom() + kTick + 2 + fm.height() / 2, Qt::AlignHCenter);
    }

    if (m_digital) {
        // A lane per channel, named at its middle.
        const std::size_t lanes = std::max<std::size_t>(1, m_channels.size());
        const double laneHeight = static_cast<double>(plot.height()) / lanes;
        for (std::size_t k = 0; k < m_channels.size(); ++k) {
            // Lane tops are rounded, and the first lane has no separator because the frame already
            // bounds it.
            const int top = plot.top() + static_cast<int>(std::lround(k * laneHeight));
            if (k > 0) {
                p.setPen(grid);
                p.drawLine(plot.left(), top, plot.right(), top);
            }
            p.setPen(text);
            DrawLabel(p, m_channels[k].label, plot.left() - kTick - 4,
                      top + static_cast<int>(std::lround(laneHeight / 2)), Qt::AlignRight);
        }
    } else {
        const ValueScale& s = m_scale;
        // For example, low 0, high 100, step 20 gives count 5, so six lines at 0, 20, …, 100.
        const int count = static_cast<int>(std::lround((s.high - s.low) / s.step));
        for (int i = 0; i <= count; ++i) {
            const double value = s.low + i * s.step;
            // Channel 0 stands for every channel, because analog channels share one scale.
            const int y = static_cast<int>(std::lround(YOf(0, value, plot)));
            p.setPen(grid);
            p.drawLine(plot.left(), y, plot.right(), y);
            p.setPen(text);
            p.drawLine(plot.left() - kTick, y, plot.left() - 1, y);
            DrawLabel(p, QString::number(value, 'f', 0), plot.left() - kTick - 4, y,
                      Qt::AlignRight);
        }
    }
    p.setPen(text);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.adjusted(-1, -1, 0, 0));
}

void TrendPlot::DrawLines(QImage& image, const Layout& layout) {
    const QRect& plot = layout.plot;
    const qreal ratio = image.devicePixelRatio();
    // The clip is the plot in device pixels, so the raster draws nothing outside it.
    const QRect clip(QPoint(static_cast<int>(std::lround(plot.left() * ratio)),
                            static_cast<int>(std::lround(plot.top() * ratio))),
                     QPoint(static_cast<int>(std::lround((plot.right() + 1) * ratio)) - 1,
                            static_cast<int>(std::lround((plot.bottom() + 1) * ratio)) - 1));
    // A few lines read better a little wider; two dozen would run into each other.
    const int width = static_cast<int>(
        std::lround((m_channels.size() <= kWideLinesUpTo ? kWideLine : 1) * ratio));
    TrendRaster raster(image, clip, width);
    const double left = plot.left();
    // Bounded by both sizes, so a reduction from an older channel list never indexes past
    // m_channels.
    for (std::size_t k = 0; k < m_drawn.lines.size() && k < m_channels.size(); ++k) {
        raster.SetColour(m_channels[k].colour.rgb());
        // y = offset + scale * value (YOf is linear in the value within a channel).
        const double offset = YOf(k, 0, plot) * ratio;
        const double scale = YOf(k, 1, plot) * ratio - offset;
        for (const QPolygonF& stroke : m_drawn.lines[k].strokes) {
            // Stroke x is a column from the plot's left edge; the shared buffer avoids allocating
            // per stroke.
            m_mapped.resize(stroke.size());
            for (qsizetype i = 0; i < stroke.size(); ++i)
                m_mapped[i] =
                    QPointF((left + stroke[i].x()) * ratio, offset + scale * stroke[i].y());
            if (stroke.size() ==
                1) // a lone value between two silences: a dot, or it would not show
                raster.Dot(m_mapped[0], static_cast<int>(std::lround(3 * ratio)));
            else
                raster.Polyline(m_mapped.constData(), static_cast<int>(m_mapped.size()));
        }
    }
}

void TrendPlot::DrawLegend(QPainter& p, const Layout& layout) {
    p.setPen(palette().color(QPalette::Text));
    for (std::size_t k = 0; k < layout.legendItems.size() && k < m_channels.size(); ++k) {
        const QRect& item = layout.legendItems[k];
        const int middle = item.top() + item.height() / 2;
        // The swatch is a 3 px bar centred on the item's middle, with the name 4 px to its right.
        p.fillRect(QRect(item.left(), middle - 1, kSwatch, 3), m_channels[k].colour);
        DrawLabel(p, m_channels[k].label, item.left() + kSwatch + 4, middle, Qt::AlignLeft);
    }
}

// --- Hover ------------------------------------------------------------------------------------

void TrendPlot::HoverAt(int x) {
    const QRect plot = PlotArea();
    // Positions outside the plot hide the cursor, and a repaint is requested only when the
    // position changes.
    const int at = x >= plot.left() && x <= plot.right() ? x : -1;
    if (at == m_hoverX)
        return;
    m_hoverX = at;
    update();
}

QStringList TrendPlot::HoverLines() {
    QStringList lines;
    if (m_hoverX < 0)
        return lines;
    Refresh();
    const QRect plot = PlotArea();
    const TrendWindow w = Window();
    const int column = m_hoverX - plot.left();
    const StationTrend* trend = m_source ? m_source() : nullptr;
    // A sample counts as found only when SampleAtColumn returns an index below the trend's size.
    const std::size_t sample =
        trend ? SampleAtColumn(*trend, w, column, m_untilMs) : std::size_t(0);
    const bool found = trend && sample < trend->Size();
    // Without a sample, the time shown is that of the middle of the hovered column.
    lines << TimeText(found ? static_cast<double>(trend->Time(sample)) : w.TimeOf(column + 0.5),
                      QStringLiteral("HH:mm:ss.zzz"));
    for (const TrendPlotChannel& c : m_channels) {
        // U+2014 (an em dash) marks a channel with no value at this column.
        QString value(QChar(0x2014));
        if (found && c.index >= 0) {
            const int v = trend->Value(sample, static_cast<std::size_t>(c.index));
            // Digital states show 1 only for a value of exactly 1, and 0 for anything else.
            value = QString::number(m_digital ? (v == 1 ? 1 : 0) : v);
        }
        lines << c.label + QStringLiteral(": ") + value;
    }
    return lines;
}

void TrendPlot::DrawHover(QPainter& p) {
    const QStringList lines = HoverLines();
    if (lines.isEmpty())
        return;
    const QRect plot = PlotArea();
    const QFontMetrics fm = fontMetrics();
    QColor cursor = palette().color(QPalette::Text);
    cursor.setAlpha(160);
    p.setPen(cursor);
    p.drawLine(m_hoverX, plot.top(), m_hoverX, plot.bottom());

    // The label box beside the cursor, on the side with room; each channel's row after its
    // colour.
    int textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, fm.horizontalAdvance(line));
    const int rowHeight = fm.height();
    const int boxWidth = textWidth + kSwatch + 3 * kPad;
    const int boxHeight = rowHeight * static_cast<int>(lines.size()) + 2 * kPad;
    int x = m_hoverX + 2 * kPad;
    // The box flips to the cursor's left when it would pass the plot's right edge, then is kept
    // off the widget's left edge.
    if (x + boxWidth > plot.right())
        x = m_hoverX - 2 * kPad - boxWidth;
    x = std::max(0, x);
    // Below the plot's top, and moved up rather than cut off where it is taller than the plot.
    const int y = std::max(0, std::min(plot.top() + kPad, height() - boxHeight));
    const QRect box(x, y, boxWidth, boxHeight);
    p.fillRect(box, palette().color(QPalette::ToolTipBase));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::ToolTipText));
    const int textLeft = box.left() + kPad + kSwatch + kPad;
    for (int i = 0; i < lines.size(); ++i) {
        const int top = box.top() + kPad + i * rowHeight;
        // Row 0 is the time. Row i belongs to channel i − 1 and gets that channel's swatch.
        if (i > 0 && static_cast<std::size_t>(i - 1) < m_channels.size())
            p.fillRect(QRect(box.left() + kPad, top + rowHeight / 2 - 1, kSwatch, 3),
                       m_channels[static_cast<std::size_t>(i - 1)].colour);
        // Text is placed by its baseline, so the ascent puts each row's top at top.
        p.drawText(textLeft, top + fm.ascent(), lines[i]);
    }
}

} // namespace kel
