#pragma once
// The Trend tab of the monitor side: the chosen channels of the shown station against time, from
// the trend history the monitoring fills. Analog values as lines; digital inputs and outputs as
// step lines, each in a lane of its own named on the value axis.
//
// The plot follows the newest values over the chosen span (10 minutes at first) and is redrawn
// at most once a second while the tab is on screen, however fast the passes come. Zooming
// (drag a span, wheel) or panning (right-drag, arrow keys) holds the plot still, as Pause does;
// Latest returns to the newest values.

#include <QChartView>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QCategoryAxis;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QListWidget;
class QListWidgetItem;
class QTimer;
class QToolButton;
class QValueAxis;

namespace kel {

class CQorDataBase;
class StationTrend;
class TrendHistory;
namespace PieLang {
class PieLocalizer;
}

// The chart of the trend with the user's own zoom and pan: the wheel zooms the time axis around
// the pointer, a right-drag pans it, a right-click without a drag zooms out, the arrow keys pan
// and +/- zoom. A left-drag over a span zooms into it (the chart view's own rubber band).
class TrendChartView : public QChartView {
    Q_OBJECT
public:
    explicit TrendChartView(QChart* chart, QWidget* parent = nullptr);

    // Zooms the time axis by `factor` (below 1 zooms in) keeping the time at plot x `anchorX`.
    void ZoomTime(double factor, double anchorX);
    // Moves the time axis by `pixels` of the plot (positive: later times).
    void PanTime(double pixels);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_panning = false;
    bool m_panned = false;
    QPointF m_panFrom;
};

class CTrendPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRedrawMs = 1000;

    CTrendPage(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);

    void SetHistory(const TrendHistory* history);
    // The station whose values are shown (its number and model are kept; the object only to tell
    // it from a later station under the number, never used); null shows none. The plot is redrawn
    // when the station or its model changed.
    void ShowStation(const CQorDataBase* station);
    // Redraws from the history when it has new samples (always with `force`); a paused plot
    // stays as it is unless forced.
    void Replot(bool force = false);

    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused);
    // Undoes zoom and pan and follows the newest values again.
    void ShowLatest();
    void SetSpanMinutes(int minutes);
    std::int64_t SpanMs() const { return m_spanMs; }

    // The channels plotted for the shown station's model, in the order of the list.
    QStringList Chosen() const;
    void SetChosen(const QStringList& names);

    // A channel's plotted line up to its first gap (the one in the legend); the stretches after
    // gaps, where a station did not answer, are lines of their own in the same colour.
    QLineSeries* SeriesOf(const QString& name) const;
    const std::vector<QLineSeries*>& SegmentsOf(const QString& name) const;
    // The name a channel is shown with in the list and the legend, in the language in use
    // ("CH1.avg" is "CH1" with the grid's averaged-sample label).
    QString ShownName(const QString& name) const;
    QListWidget* ChannelList() const { return m_channels; }
    TrendChartView* ChartView() const { return m_view; }
    QDateTimeAxis* TimeAxis() const { return m_timeAxis; }
    QComboBox* SpanList() const { return m_span; }
    QToolButton* PauseButton() const { return m_pause; }
    QToolButton* LatestButton() const { return m_latest; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const StationTrend* Trend() const;
    bool Digital() const;
    void FillChannelList();
    void RebuildSeries();
    void FillSeries(const StationTrend* trend);
    void FollowNewest(const StationTrend* trend);
    void FitValueAxis();
    void OnChannelChanged(QListWidgetItem* item);
    void OnTimeRangeChanged();
    void SetTimeRange(double from, double to);

    const PieLang::PieLocalizer& m_loc;
    const TrendHistory* m_history = nullptr;
    int m_station = -1;
    const CQorDataBase* m_object = nullptr;
    std::uint16_t m_model = 0;
    // The user's choice of channels per model, kept while the program runs.
    std::map<std::uint16_t, QStringList> m_chosen;
    std::uint64_t m_drawnAdded = 0;
    std::int64_t m_drawnNewest = 0;
    std::int64_t m_spanMs;
    bool m_paused = false;
    bool m_settingRange = false;
    bool m_fillingList = false;

    QComboBox* m_span;
    QToolButton* m_pause;
    QToolButton* m_latest;
    QListWidget* m_channels;
    QChart* m_chart;
    TrendChartView* m_view;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_valueAxis;
    QCategoryAxis* m_laneAxis;
    std::map<QString, QLineSeries*> m_series;
    std::map<QString, std::vector<QLineSeries*>> m_segments; // after gaps, per channel
    QTimer* m_redraw;
};

} // namespace kel
