#include "pages/CTrendPage.h"

#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "data/StationTypes.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "workflow/MonitorValues.h"
#include "workflow/TrendHistory.h"

#include <QCategoryAxis>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kel {

namespace {

constexpr double kLaneHeight = 1.5; // a digital lane: the step from 0 to 1 and a gap
constexpr double kLeastSpanMs = 1000;
constexpr int kSpans[] = {1, 2, 5, 10};
constexpr int kFirstSpan = 10;
constexpr int kDefaultChannels = 4;

QDateTimeAxis* TimeAxisOf(QChart* chart) {
    const auto axes = chart->axes(Qt::Horizontal);
    return axes.isEmpty() ? nullptr : qobject_cast<QDateTimeAxis*>(axes.first());
}

} // namespace

// --- TrendChartView -------------------------------------------------------------------------

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRubberBand(QChartView::HorizontalRubberBand);
    setFocusPolicy(Qt::StrongFocus);
}

void TrendChartView::ZoomTime(double factor, double anchorX) {
    QDateTimeAxis* axis = TimeAxisOf(chart());
    const QRectF plot = chart()->plotArea();
    if (!axis || plot.width() <= 0)
        return;
    const double from = static_cast<double>(axis->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(axis->max().toMSecsSinceEpoch());
    const double at = std::clamp((anchorX - plot.left()) / plot.width(), 0.0, 1.0);
    const double anchor = from + at * (to - from);
    const double span = std::max(kLeastSpanMs, (to - from) * factor);
    const double newFrom = anchor - at * span;
    axis->setRange(QDateTime::fromMSecsSinceEpoch(std::llround(newFrom)),
                   QDateTime::fromMSecsSinceEpoch(std::llround(newFrom + span)));
}

void TrendChartView::PanTime(double pixels) {
    QDateTimeAxis* axis = TimeAxisOf(chart());
    const QRectF plot = chart()->plotArea();
    if (!axis || plot.width() <= 0)
        return;
    const qint64 from = axis->min().toMSecsSinceEpoch();
    const qint64 to = axis->max().toMSecsSinceEpoch();
    const qint64 shift = std::llround(pixels / plot.width() * static_cast<double>(to - from));
    axis->setRange(QDateTime::fromMSecsSinceEpoch(from + shift),
                   QDateTime::fromMSecsSinceEpoch(to + shift));
}

void TrendChartView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps != 0)
        ZoomTime(steps > 0 ? 0.8 : 1.25, event->position().x());
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    m_panning = true;
    m_panned = false;
    m_panFrom = event->position();
    event->accept();
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_panning) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    const double dx = event->position().x() - m_panFrom.x();
    if (std::abs(dx) >= 1) {
        PanTime(-dx); // the plot moves with the pointer
        m_panFrom = event->position();
        m_panned = true;
    }
    event->accept();
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton || !m_panning) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    m_panning = false;
    if (!m_panned)
        ZoomTime(2.0, event->position().x());
    event->accept();
}

void TrendChartView::keyPressEvent(QKeyEvent* event) {
    const QRectF plot = chart()->plotArea();
    switch (event->key()) {
    case Qt::Key_Left:
        PanTime(-plot.width() / 10);
        break;
    case Qt::Key_Right:
        PanTime(plot.width() / 10);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomTime(0.8, plot.center().x());
        break;
    case Qt::Key_Minus:
        ZoomTime(1.25, plot.center().x());
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// --- CTrendPage -----------------------------------------------------------------------------

CTrendPage::CTrendPage(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QWidget(parent), m_loc(loc), m_spanMs(std::int64_t(kFirstSpan) * 60 * 1000) {
    auto ext = [&loc](const char* key) { return ToQ(loc.GetExtString(key)); };

    auto* spanLabel = new QLabel(ext("trend-span"), this);
    m_span = new QComboBox(this);
    for (int minutes : kSpans)
        m_span->addItem(ToQ(FormatText(loc.GetExtString("trend-minutes"), {minutes})), minutes);
    m_span->setCurrentIndex(m_span->findData(kFirstSpan));
    spanLabel->setBuddy(m_span);
    m_pause = new QToolButton(this);
    m_pause->setText(ext("trend-pause"));
    m_pause->setToolTip(ext("trend-pause-tip"));
    m_pause->setCheckable(true);
    m_latest = new QToolButton(this);
    m_latest->setText(ext("trend-latest"));
    m_latest->setToolTip(ext("trend-latest-tip"));

    auto* channelsLabel = new QLabel(ext("trend-channels"), this);
    m_channels = new QListWidget(this);
    m_channels->setSelectionMode(QAbstractItemView::NoSelection);
    int widest = 0;
    for (std::uint16_t model : {kModelAi24, kModelAio24})
        for (const std::string& name : MonitorValueNames(model))
            widest = std::max(widest, fontMetrics().horizontalAdvance(ShownName(ToQ(name))));
    m_channels->setFixedWidth(widest + 3 * fontMetrics().height() + 24);

    m_chart = new QChart();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis = new QDateTimeAxis(m_chart);
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_timeAxis->setTickCount(6);
    m_valueAxis = new QValueAxis(m_chart);
    m_valueAxis->setLabelFormat(QStringLiteral("%d"));
    m_laneAxis = new QCategoryAxis(m_chart);
    m_laneAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_chart->addAxis(m_laneAxis, Qt::AlignLeft);
    m_laneAxis->setVisible(false);
    m_view = new TrendChartView(m_chart, this);
    // Without antialiasing: the once-a-second redraw of a plot across the window costs about half
    // as much, and the 2-pixel lines still read well.
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_view->setToolTip(ext("trend-hint"));
    m_view->setMinimumSize(200, 150);

    auto* top = new QHBoxLayout;
    top->addWidget(spanLabel);
    top->addWidget(m_span);
    top->addSpacing(8);
    top->addWidget(m_pause);
    top->addWidget(m_latest);
    top->addStretch(1);
    auto* side = new QVBoxLayout;
    side->addWidget(channelsLabel);
    side->addWidget(m_channels, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(side);
    body->addWidget(m_view, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    m_redraw = new QTimer(this);
    m_redraw->setInterval(kRedrawMs);
    connect(m_redraw, &QTimer::timeout, this, [this] { Replot(); });
    connect(m_span, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SetSpanMinutes(m_span->itemData(index).toInt()); });
    connect(m_pause, &QToolButton::toggled, this, &CTrendPage::SetPaused);
    connect(m_latest, &QToolButton::clicked, this, &CTrendPage::ShowLatest);
    connect(m_channels, &QListWidget::itemChanged, this, &CTrendPage::OnChannelChanged);
    connect(m_timeAxis, &QDateTimeAxis::rangeChanged, this, &CTrendPage::OnTimeRangeChanged);
    Replot(true);
}

void CTrendPage::SetHistory(const TrendHistory* history) {
    m_history = history;
    Replot(true);
}

void CTrendPage::ShowStation(const CQorDataBase* station) {
    const int number = station ? station->m_nStation : -1;
    const std::uint16_t model = station ? station->m_nModel : 0;
    if (number == m_station && model == m_model && station == m_object)
        return;
    m_object = station;
    m_station = number;
    m_model = model;
    FillChannelList();
    RebuildSeries();
    m_paused = false; // another station starts with its newest values
    m_pause->blockSignals(true);
    m_pause->setChecked(false);
    m_pause->blockSignals(false);
    Replot(true);
}

const StationTrend* CTrendPage::Trend() const {
    const StationTrend* trend = m_history ? m_history->Of(m_station) : nullptr;
    return trend && trend->Model() == m_model && trend->Object() == m_object ? trend : nullptr;
}

bool CTrendPage::Digital() const {
    return m_model == kModelDio32;
}

QStringList CTrendPage::Chosen() const {
    const auto it = m_chosen.find(m_model);
    if (it != m_chosen.end())
        return it->second;
    // At first: the first inputs, the averaged samples of an analog model.
    QStringList names;
    for (const std::string& name : MonitorValueNames(m_model)) {
        const QString n = ToQ(name);
        if (names.size() < kDefaultChannels && (Digital() || n.endsWith(QLatin1String(".avg"))))
            names << n;
    }
    return names;
}

QString CTrendPage::ShownName(const QString& name) const {
    // The grid's row labels, without their colon, after the channel: the words the monitor page
    // uses, in the language in use. Digital points keep their element names (X0, Y17).
    auto label = [this](const char* key) {
        QString text = ToQ(m_loc.GetSpeString(key)).trimmed();
        while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
            text.chop(1);
        return text;
    };
    if (name.startsWith(QLatin1String("CH"))) {
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            const QString kind = name.mid(dot + 1);
            const char* key = kind == QLatin1String("avg")   ? "sample-avg"
                              : kind == QLatin1String("cur") ? "sample-cur"
                                                             : nullptr;
            const QString text = key ? label(key) : QString();
            if (!text.isEmpty())
                return name.left(dot) + QLatin1Char(' ') + text;
        }
    } else if (name.startsWith(QLatin1String("OUT"))) {
        const QString text = label("output-channel-val");
        if (!text.isEmpty())
            return QStringLiteral("CH") + name.mid(3) + QLatin1Char(' ') + text;
    }
    return name;
}

void CTrendPage::SetChosen(const QStringList& names) {
    m_fillingList = true;
    for (int i = 0; i < m_channels->count(); ++i) {
        QListWidgetItem* item = m_channels->item(i);
        item->setCheckState(names.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                : Qt::Unchecked);
    }
    m_fillingList = false;
    OnChannelChanged(nullptr);
}

void CTrendPage::FillChannelList() {
    m_fillingList = true;
    m_channels->clear();
    const QStringList chosen = Chosen();
    for (const std::string& name : MonitorValueNames(m_model)) {
        auto* item = new QListWidgetItem(ShownName(ToQ(name)), m_channels);
        item->setData(Qt::UserRole, ToQ(name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen.contains(ToQ(name)) ? Qt::Checked : Qt::Unchecked);
    }
    m_fillingList = false;
}

void CTrendPage::OnChannelChanged(QListWidgetItem*) {
    if (m_fillingList)
        return;
    QStringList names;
    for (int i = 0; i < m_channels->count(); ++i)
        if (m_channels->item(i)->checkState() == Qt::Checked)
            names << m_channels->item(i)->data(Qt::UserRole).toString();
    m_chosen[m_model] = names;
    RebuildSeries();
    Replot(true);
}

void CTrendPage::RebuildSeries() {
    for (auto& entry : m_series) {
        m_chart->removeSeries(entry.second);
        delete entry.second;
    }
    m_series.clear();
    for (auto& entry : m_segments)
        for (QLineSeries* segment : entry.second) {
            m_chart->removeSeries(segment);
            delete segment;
        }
    m_segments.clear();
    const QStringList names = m_model ? Chosen() : QStringList();
    const bool digital = Digital();
    m_valueAxis->setVisible(!digital);
    m_laneAxis->setVisible(digital);
    for (const QString& label : m_laneAxis->categoriesLabels())
        m_laneAxis->remove(label);
    if (digital) {
        // The first chosen channel in the top lane, as in the list.
        const int lanes = static_cast<int>(names.size());
        m_laneAxis->setStartValue(-0.25);
        for (int lane = 0; lane < lanes; ++lane)
            m_laneAxis->append(ShownName(names[lanes - 1 - lane]), lane * kLaneHeight + 1.25);
        m_laneAxis->setRange(-0.25, std::max(1, lanes) * kLaneHeight - 0.25);
    }
    for (const QString& name : names) {
        auto* series = new QLineSeries();
        series->setName(ShownName(name));
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(digital ? static_cast<QAbstractAxis*>(m_laneAxis) : m_valueAxis);
        m_series[name] = series;
    }
}

QLineSeries* CTrendPage::SeriesOf(const QString& name) const {
    const auto it = m_series.find(name);
    return it == m_series.end() ? nullptr : it->second;
}

const std::vector<QLineSeries*>& CTrendPage::SegmentsOf(const QString& name) const {
    static const std::vector<QLineSeries*> none;
    const auto it = m_segments.find(name);
    return it == m_segments.end() ? none : it->second;
}

void CTrendPage::Replot(bool force) {
    if (m_paused && !force)
        return;
    const StationTrend* trend = Trend();
    const std::uint64_t added = trend ? trend->Added() : 0;
    const std::int64_t newest = trend ? trend->Time(trend->Size() - 1) : 0;
    if (!force && added == m_drawnAdded && newest == m_drawnNewest)
        return;
    m_drawnAdded = added;
    m_drawnNewest = newest;
    const QString title =
        trend || m_station < 0 ? QString() : ToQ(m_loc.GetExtString("trend-none"));
    if (m_chart->title() != title)
        m_chart->setTitle(title);
    FillSeries(trend);
    if (!m_paused)
        FollowNewest(trend);
    FitValueAxis();
}

void CTrendPage::FillSeries(const StationTrend* trend) {
    const QStringList names = Chosen();
    const int lanes = static_cast<int>(names.size());
    for (int k = 0; k < lanes; ++k) {
        QLineSeries* series = SeriesOf(names[k]);
        if (!series)
            continue;
        // One list of points per stretch between gaps: a sample without values (the station did
        // not answer) ends a stretch, so no line is drawn across the time it was silent.
        QList<QList<QPointF>> stretches(1);
        const int channel = trend ? trend->ChannelOf(FromQ(names[k])) : -1;
        if (channel >= 0) {
            const std::size_t n = trend->Size();
            const auto ch = static_cast<std::size_t>(channel);
            const bool digital = Digital();
            const double base = (lanes - 1 - k) * kLaneHeight;
            stretches.back().reserve(static_cast<qsizetype>(digital ? 2 * n : n));
            double previous = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (trend->Missing(i)) {
                    if (!stretches.back().isEmpty())
                        stretches.append(QList<QPointF>());
                    continue;
                }
                QList<QPointF>& points = stretches.back();
                const double x = static_cast<double>(trend->Time(i));
                if (digital) {
                    // A step line: a state holds until the next pass read another.
                    const double y = base + (trend->Value(i, ch) == 1 ? 1 : 0);
                    if (!points.isEmpty() && y != previous)
                        points.append(QPointF(x, previous));
                    points.append(QPointF(x, y));
                    previous = y;
                } else {
                    points.append(QPointF(x, static_cast<double>(trend->Value(i, ch))));
                }
            }
            if (stretches.size() > 1 && stretches.back().isEmpty())
                stretches.removeLast();
        }
        series->replace(stretches.front()); // one change of the series, one repaint of the view

        std::vector<QLineSeries*>& extra = m_segments[names[k]];
        const std::size_t needed = static_cast<std::size_t>(stretches.size() - 1);
        while (extra.size() < needed) {
            auto* segment = new QLineSeries();
            segment->setName(series->name());
            segment->setPen(series->pen());
            m_chart->addSeries(segment);
            segment->attachAxis(m_timeAxis);
            segment->attachAxis(Digital() ? static_cast<QAbstractAxis*>(m_laneAxis) : m_valueAxis);
            // The legend names each channel once.
            for (QLegendMarker* marker : m_chart->legend()->markers(segment))
                marker->setVisible(false);
            extra.push_back(segment);
        }
        for (std::size_t i = 0; i < extra.size(); ++i) {
            extra[i]->setColor(series->color());
            extra[i]->replace(i < needed ? stretches[static_cast<qsizetype>(i + 1)]
                                         : QList<QPointF>());
        }
    }
}

void CTrendPage::FollowNewest(const StationTrend* trend) {
    std::int64_t from;
    std::int64_t to;
    if (!trend) {
        to = TrendHistory::NowMs();
        from = to - m_spanMs;
    } else {
        // Until the span is full the values fill it from the left; then it moves with them.
        const std::int64_t oldest = trend->Time(0);
        const std::int64_t newest = trend->Time(trend->Size() - 1);
        from = newest - oldest < m_spanMs ? oldest : newest - m_spanMs;
        to = from + m_spanMs;
    }
    SetTimeRange(static_cast<double>(from), static_cast<double>(to));
}

void CTrendPage::SetTimeRange(double from, double to) {
    m_settingRange = true;
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(std::llround(from)),
                         QDateTime::fromMSecsSinceEpoch(std::llround(to)));
    m_settingRange = false;
}

void CTrendPage::OnTimeRangeChanged() {
    if (m_settingRange)
        return;
    // The user zoomed or panned: the plot holds still where they put it.
    if (!m_paused) {
        m_paused = true;
        m_pause->blockSignals(true);
        m_pause->setChecked(true);
        m_pause->blockSignals(false);
    }
    FitValueAxis();
}

void CTrendPage::FitValueAxis() {
    if (Digital())
        return;
    const double from = static_cast<double>(m_timeAxis->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(m_timeAxis->max().toMSecsSinceEpoch());
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    auto take = [&](const QLineSeries* series) {
        for (const QPointF& p : series->points())
            if (p.x() >= from && p.x() <= to) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
    };
    for (const auto& entry : m_series)
        take(entry.second);
    for (const auto& entry : m_segments)
        for (const QLineSeries* segment : entry.second)
            take(segment);
    if (low > high) {
        low = 0;
        high = 100;
    }
    const double pad = std::max(1.0, (high - low) * 0.05);
    m_valueAxis->setRange(low - pad, high + pad);
    m_valueAxis->applyNiceNumbers();
}

void CTrendPage::SetPaused(bool paused) {
    if (m_pause->isChecked() != paused) {
        m_pause->blockSignals(true);
        m_pause->setChecked(paused);
        m_pause->blockSignals(false);
    }
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (!paused)
        Replot(true);
}

void CTrendPage::ShowLatest() {
    if (m_paused)
        SetPaused(false);
    else
        Replot(true);
}

void CTrendPage::SetSpanMinutes(int minutes) {
    m_spanMs = std::int64_t(std::max(1, minutes)) * 60 * 1000;
    const int index = m_span->findData(minutes);
    if (index >= 0)
        m_span->setCurrentIndex(index);
    ShowLatest();
}

void CTrendPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_redraw->start();
    Replot();
}

void CTrendPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_redraw->stop();
}

} // namespace kel
