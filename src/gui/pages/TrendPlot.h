#pragma once
// The plot of the Trend tab: chosen channels of one station against local time, drawn with
// QPainter. Analog values are lines on a value axis with round ticks fitted to what is visible;
// digital states are step lines, each in a lane of its own named on the left. A sample without
// values (the station did not answer) leaves a gap. The legend below names each channel in its
// colour, in as many rows as it needs.
//
// What a repaint costs does not depend on the length of the history: the samples are reduced to
// at most four points per channel and pixel column (TrendScale.h), and the plot is kept as a
// picture that is drawn again only when its data, window or size changed. The hover cursor and
// the zoom band are painted over that picture.
//
// The user's zoom and pan: a left-drag over a span zooms into it, the wheel zooms around the
// pointer, a right-drag pans, a right-click without a drag zooms out, the arrow keys pan and
// +/- zoom. Each of them emits RangeChangedByUser, so the page can hold the plot still.

#include "pages/TrendScale.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QStaticText>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace kel {

class StationTrend;

struct TrendPlotChannel {
    int index = -1; // into the trend's Names(); -1 draws nothing
    QString label;  // as the legend and the lanes name it
    QColor colour;
};

class TrendPlot : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLeastSpanMs = 1000;
    static constexpr double kMostSpanMs = 24.0 * 60 * 60 * 1000;

    // The trend is looked up through the source at each use, never kept: the history may drop a
    // station between two repaints.
    using Source = std::function<const StationTrend*()>;

    explicit TrendPlot(QWidget* parent = nullptr);

    void SetSource(Source source);
    void SetChannels(std::vector<TrendPlotChannel> channels, bool digital);
    const std::vector<TrendPlotChannel>& Channels() const { return m_channels; }
    bool Digital() const { return m_digital; }
    // Samples after this time are not drawn: a paused plot keeps what it showed.
    void SetUntil(std::int64_t untilMs);
    std::int64_t Until() const { return m_untilMs; }
    // The plot's time window (ms since the epoch); set by the program, no signal.
    void SetRange(double fromMs, double toMs);
    double FromMs() const { return m_fromMs; }
    double ToMs() const { return m_toMs; }
    // A text across the plot in place of the lines (no values yet); empty for none.
    void SetMessage(const QString& message);
    const QString& Message() const { return m_message; }

    // Zooms by `factor` (below 1 zooms in) keeping the time at widget x `anchorX`.
    void ZoomTime(double factor, double anchorX);
    // Moves the window by `pixels` of the plot (positive: later times).
    void PanTime(double pixels);

    // Where the lines are drawn, in widget coordinates.
    QRect PlotArea() const;
    TrendWindow Window() const;
    // What the lines are drawn from (reduced again when the data or the window changed).
    const DecimatedTrend& Drawn();
    // The value axis as last fitted (analog).
    const ValueScale& Scale();

    // The hover cursor at widget x (as the pointer puts it); outside the plot hides it.
    void HoverAt(int x);
    // The cursor's label: the sample's time, then "channel: value" per channel ("—" where it has
    // none). Empty when the cursor is hidden.
    QStringList HoverLines();
    // The plot as a picture, as shown (without the cursor).
    QImage Picture();

signals:
    void RangeChangedByUser();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Layout {
        QRect plot;
        int legendTop = 0;
        std::vector<QRect> legendItems; // swatch and text, per channel
    };
    // Where things go at the widget's size; measured again only when the size, the channels or
    // the font changed (measuring two dozen names costs more than drawing the lines).
    const Layout& CurrentLayout() const;
    // A label shaped once and kept: the axes and the legend draw the same few texts every time.
    const QStaticText& Label(const QString& text) const;
    void DrawLabel(QPainter& p, const QString& text, int x, int y, Qt::Alignment align) const;
    void Invalidate();
    // Reduces the samples again when anything they depend on changed.
    void Refresh();
    void Render(QImage& image);
    void DrawAxes(QPainter& p, const Layout& layout);
    void DrawLines(QImage& image, const Layout& layout);
    void DrawLegend(QPainter& p, const Layout& layout);
    void DrawHover(QPainter& p);
    double YOf(std::size_t channel, double value, const QRect& plot) const;
    void UserRange(double fromMs, double toMs);

    mutable Layout m_layout;
    mutable QSize m_layoutSize;
    mutable bool m_layoutValid = false;
    mutable QHash<QString, QStaticText> m_labels;

    Source m_source;
    std::vector<TrendPlotChannel> m_channels;
    bool m_digital = false;
    std::int64_t m_untilMs = 0;
    double m_fromMs = 0;
    double m_toMs = 60'000;
    QString m_message;

    // What the reduction was made from.
    struct Key {
        const StationTrend* trend = nullptr;
        std::uint64_t added = 0;
        std::int64_t until = 0;
        double from = 0, to = 0;
        int columns = 0;
        int maxTicks = 0; // the value axis fits its ticks to the plot's height
        int channels = 0;
        bool operator==(const Key& o) const {
            return trend == o.trend && added == o.added && until == o.until && from == o.from &&
                   to == o.to && columns == o.columns && maxTicks == o.maxTicks &&
                   channels == o.channels;
        }
    };
    Key m_key;
    int m_channelsVersion = 0;
    bool m_reduced = false;
    DecimatedTrend m_drawn;
    ValueScale m_scale;
    QImage m_picture; // the plot without the cursor and the band
    bool m_pictureValid = false;
    QPolygonF m_mapped; // reused for each stroke

    int m_hoverX = -1;
    bool m_banding = false;
    int m_bandFrom = 0;
    int m_bandTo = 0;
    bool m_panning = false;
    bool m_panned = false;
    double m_panFrom = 0;
};

} // namespace kel
