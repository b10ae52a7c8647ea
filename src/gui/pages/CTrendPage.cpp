/*
 * Shows the chosen channels of one station against time, read from a TrendHistory and drawn by
 * TrendPlot. ShowStation picks the station and model, FillChannelList and PlotChosen turn the
 * per-model channel choice into plot channels, and Replot, driven by a one-second timer while the
 * page is shown, moves the plot's window to the newest sample unless paused. A user zoom or pan,
 * the Pause button and SetPaused all share m_paused, and the button's signals are blocked whenever
 * code sets it, so no call loops back. Save, Copy and Export take what the plot currently shows.
 */
#include "pages/CTrendPage.h"

#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "common/SaveBytes.h"
#include "data/CQorDataBase.h"
#include "data/StationTypes.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "i18n/TextConverter.h"
#include "pages/TrendPlot.h"
#include "workflow/MonitorRecorder.h"
#include "workflow/MonitorValues.h"
#include "workflow/TrendHistory.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kel {

namespace {

// The minutes offered in the span list, in list order; each item's data is its number of minutes.
constexpr int kSpans[] = {1, 2, 5, 10, 30, 60};
// Must be one of kSpans, since the constructor selects it with findData.
constexpr int kFirstSpan = 10;
// How many channels a model shows before the user has chosen any.
constexpr int kDefaultChannels = 4;
constexpr int kCaptionMargin = 6; // px around the caption's text

// A name the user typed without an extension gets the one of the format written, so that the
// file opens with the right program.
QString WithExtension(const QString& path, const char* extension) {
    // Only an empty suffix gets one: "plot" becomes "plot.png", while "plot.jpg" is kept as typed.
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + QLatin1String(extension);
}

// Colours that tell a dozen lines apart on white; the second dozen are darker shades of them.
QColor ChannelColour(std::size_t k) {
    // Twelve base colours, picked by channel position in PlotChosen.
    static const QRgb kColours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b,
                                    0xe377c2, 0x17becf, 0x7f7f7f, 0xbcbd22, 0x393b79, 0x637939};
    constexpr std::size_t n = sizeof kColours / sizeof kColours[0];
    const QColor colour(kColours[k % n]);
    // Position 13 with 12 colours takes colour 1 and, as 13 / 12 = 1 is odd, its darker shade;
    // position 24 gives 24 / 12 = 2, even, so colour 0 again unchanged.
    return (k / n) % 2 == 0 ? colour : colour.darker(160);
}

} // namespace

// --- CTrendPage -----------------------------------------------------------------------------

CTrendPage::CTrendPage(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QWidget(parent), m_loc(loc), m_spanMs(std::int64_t(kFirstSpan) * 60 * 1000) {
    // Every text on the page comes from the localizer's extended strings, looked up by key.
    auto ext = [&loc](const char* key) { return ToQ(loc.GetExtString(key)); };

    auto* spanLabel = new QLabel(ext("trend-span"), this);
    m_span = new QComboBox(this);
    // Each item shows its localized "minutes" text and stores the plain number, which the
    // activated handler reads back.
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
    // Sizes the list once for the longest shown name of the two analog models, so it does not
    // change width when the station changes; the extra height-based amount and 24 px leave room
    // for the check box and a scroll bar.
    for (std::uint16_t model : {kModelAi24, kModelAio24})
        for (const std::string& name : MonitorValueNames(model))
            widest = std::max(widest, fontMetrics().horizontalAdvance(ShownName(ToQ(name))));
    m_channels->setFixedWidth(widest + 3 * fontMetrics().height() + 24);

    auto button = [this, &ext](const char* text, const char* tip) {
        auto* b = new QToolButton(this);
        b->setText(ext(text));
        b->setToolTip(ext(tip));
        return b;
    };
    m_save = button("trend-save-picture", "trend-save-picture-tip");
    m_copy = button("trend-copy", "trend-copy-tip");
    m_export = button("trend-export", "trend-export-tip");

    m_plot = new TrendPlot(this);
    m_plot->setToolTip(ext("trend-hint"));
    // The plot pulls its samples through this callback, so it always gets the trend Trend()
    // currently accepts, or null.
    m_plot->SetSource([this] { return Trend(); });

    auto* top = new QHBoxLayout;
    top->addWidget(spanLabel);
    top->addWidget(m_span);
    top->addSpacing(8);
    top->addWidget(m_pause);
    top->addWidget(m_latest);
    top->addStretch(1);
    top->addWidget(m_save);
    top->addWidget(m_copy);
    top->addWidget(m_export);
    auto* side = new QVBoxLayout;
    side->addWidget(channelsLabel);
    side->addWidget(m_channels, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(side);
    body->addWidget(m_plot, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    m_redraw = new QTimer(this);
    m_redraw->setInterval(kRedrawMs);
    // The timer calls Replot without force, so a tick with no new samples does nothing.
    connect(m_redraw, &QTimer::timeout, this, [this] { Replot(); });
    connect(m_span, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SetSpanMinutes(m_span->itemData(index).toInt()); });
    connect(m_pause, &QToolButton::toggled, this, &CTrendPage::SetPaused);
    connect(m_latest, &QToolButton::clicked, this, &CTrendPage::ShowLatest);
    connect(m_channels, &QListWidget::itemChanged, this, &CTrendPage::OnChannelChanged);
    connect(m_plot, &TrendPlot::RangeChangedByUser, this, &CTrendPage::OnRangeChangedByUser);
    connect(m_save, &QToolButton::clicked, this, &CTrendPage::SavePicture);
    connect(m_copy, &QToolButton::clicked, this, &CTrendPage::CopyPicture);
    connect(m_export, &QToolButton::clicked, this, &CTrendPage::ExportData);
    // No history is set yet, so this draws an empty window ending now.
    Replot(true);
}

void CTrendPage::SetHistory(const TrendHistory* history) {
    m_history = history;
    // Forced, because the new history may hold the same added count and newest time as the last
    // one drawn.
    Replot(true);
}

void CTrendPage::ShowStation(const CQorDataBase* station) {
    const int number = station ? station->m_nStation : -1;
    const std::uint16_t model = station ? station->m_nModel : 0;
    // The same number, model and object is treated as the same station; only the message can have
    // changed.
    if (number == m_station && model == m_model && station == m_object) {
        UpdateMessage(); // the station's state may have changed (its port not open)
        return;
    }
    m_object = station;
    m_station = number;
    m_model = model;
    m_modelName = station ? station->GetModelName() : std::string();
    FillChannelList();
    PlotChosen();
    // Set directly, with the button's signal blocked, so SetPaused does not run its own Replot
    // before this one.
    m_paused = false; // another station starts with its newest values
    m_pause->blockSignals(true);
    m_pause->setChecked(false);
    m_pause->blockSignals(false);
    Replot(true);
}

const StationTrend* CTrendPage::Trend() const {
    const StationTrend* trend = m_history ? m_history->Of(m_station) : nullptr;
    // A trend kept under this number for another model or another station object is not shown as
    // this station's.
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
        // With kDefaultChannels of 4, a digital model takes its first four names in list order; an
        // analog model takes the first four ending in ".avg".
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
        // Strips trailing ASCII and full-width colons, so "Average:" shows as "Average".
        while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
            text.chop(1);
        return text;
    };
    if (name.startsWith(QLatin1String("CH"))) {
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            const QString kind = name.mid(dot + 1);
            // Only the ".avg" and ".cur" suffixes are translated; any other suffix, or a label
            // that comes back empty, leaves the name as it is.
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
    // Guards OnChannelChanged against running once per item; it runs once after the loop instead.
    m_fillingList = true;
    for (int i = 0; i < m_channels->count(); ++i) {
        QListWidgetItem* item = m_channels->item(i);
        // Names not in the list are ignored, and an item is checked only when its stored raw name
        // (UserRole) is in the list, not its shown name.
        item->setCheckState(names.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                : Qt::Unchecked);
    }
    m_fillingList = false;
    OnChannelChanged(nullptr);
}

void CTrendPage::FillChannelList() {
    // clear() and the setCheckState calls fire itemChanged, which must not overwrite the stored
    // choice with a half-filled list.
    m_fillingList = true;
    m_channels->clear();
    // Read before clearing, since Chosen falls back on the model's defaults when nothing is stored
    // yet.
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
    // The choice is stored per model even when it is empty, so unchecking every channel stays
    // empty instead of returning to the defaults.
    m_chosen[m_model] = names;
    PlotChosen();
    Replot(true);
}

void CTrendPage::PlotChosen() {
    std::vector<TrendPlotChannel> channels;
    // Model 0 means no station, so no channels.
    const QStringList names = m_model ? Chosen() : QStringList();
    // A model's trend holds its values in this order; looked up once here, not at each redraw.
    const std::vector<std::string> all = MonitorValueNames(m_model);
    for (const QString& name : names) {
        TrendPlotChannel c;
        const auto at = std::find(all.begin(), all.end(), FromQ(name));
        // A name the model's value list lacks gets index -1.
        c.index = at == all.end() ? -1 : static_cast<int>(at - all.begin());
        c.label = ShownName(name);
        // Colour follows position among the plotted channels, not the channel's index in the
        // model.
        c.colour = ChannelColour(channels.size());
        channels.push_back(std::move(c));
    }
    m_plot->SetChannels(std::move(channels), Digital());
}

void CTrendPage::Replot(bool force) {
    // The timer's ticks stop here while paused; forced calls still update the message and the
    // drawn markers.
    if (m_paused && !force)
        return;
    const StationTrend* trend = Trend();
    const std::uint64_t added = trend ? trend->Added() : 0;
    const std::int64_t newest = trend ? trend->Time(trend->Size() - 1) : 0;
    // The added count and newest time together tell whether the trend changed since the last draw.
    if (!force && added == m_drawnAdded && newest == m_drawnNewest)
        return;
    m_drawnAdded = added;
    m_drawnNewest = newest;
    UpdateMessage();
    if (!m_paused) {
        // SetUntil runs only while following, so a paused plot keeps the newest time it last took;
        // ExportData relies on this.
        m_plot->SetUntil(newest);
        FollowNewest(trend);
    }
}

void CTrendPage::UpdateMessage() {
    QString message;
    // No message when no station is shown or when it has a trend.
    if (m_station >= 0 && !Trend()) {
        // A port that cannot be opened is why there is nothing yet, not monitoring not started.
        const bool notOpen =
            m_object && m_object->m_bMonitoring && !m_object->m_lineProblem.empty();
        // Shows the port's stated problem only while the station is monitoring and a problem is
        // recorded; otherwise the generic "none yet" text.
        message = notOpen ? ToQ(m_object->m_lineProblem) : ToQ(m_loc.GetExtString("trend-none"));
    }
    m_plot->SetMessage(message);
}

void CTrendPage::FollowNewest(const StationTrend* trend) {
    std::int64_t from;
    std::int64_t to;
    if (!trend) {
        // With no samples the window ends now, so an empty plot still shows the span that will
        // fill.
        to = TrendHistory::NowMs();
        from = to - m_spanMs;
    } else {
        // The window ends at the newest sample, never in the future: the newest values are at
        // the right edge, however few there are yet.
        to = trend->Time(trend->Size() - 1);
        // With a 10 minute span and the newest sample at time T, the window is T - 600000 to T ms.
        from = to - m_spanMs;
    }
    m_plot->SetRange(static_cast<double>(from), static_cast<double>(to));
}

void CTrendPage::OnRangeChangedByUser() {
    // The user zoomed or panned: the plot holds still where they put it.
    if (!m_paused) {
        // Set before the button so the blocked toggled signal leaves the user's range in place.
        m_paused = true;
        m_pause->blockSignals(true);
        m_pause->setChecked(true);
        m_pause->blockSignals(false);
    }
}

void CTrendPage::SetPaused(bool paused) {
    // Keeps the button in step when this is called from code; blocking stops toggled calling this
    // again.
    if (m_pause->isChecked() != paused) {
        m_pause->blockSignals(true);
        m_pause->setChecked(paused);
        m_pause->blockSignals(false);
    }
    if (paused == m_paused)
        return;
    m_paused = paused;
    // Leaving pause jumps back to the newest values at once instead of waiting for the next tick.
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
    // A value below 1 becomes 1 minute, 60000 ms; a value not in the list leaves the list's
    // selection unchanged.
    m_spanMs = std::int64_t(std::max(1, minutes)) * 60 * 1000;
    const int index = m_span->findData(minutes);
    if (index >= 0)
        m_span->setCurrentIndex(index);
    // A new span always shows the newest values, leaving pause if it was on.
    ShowLatest();
}

void CTrendPage::SetStationNames(std::function<std::string(int)> nameOf) {
    m_nameOf = std::move(nameOf);
}

void CTrendPage::SetFolder(std::function<QString()> folderOf) {
    m_folderOf = std::move(folderOf);
}

QString CTrendPage::SuggestedPath(const char* extension) const {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Beside the project, where Record Monitoring offers its file too.
    QString folder = m_folderOf ? m_folderOf() : QString();
    // A folder that no longer exists also falls back to the home folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // Station -1 is written as 0; the stamp is the current local time as yyyyMMdd-HHmmss.
    return QDir(folder).filePath(QStringLiteral("kelbridge-trend-%1-%2.%3")
                                     .arg(std::max(0, m_station))
                                     .arg(stamp, QLatin1String(extension)));
}

QString CTrendPage::Caption() const {
    // An empty or missing name falls back on the localized site word.
    std::string name = m_nameOf && m_station >= 0 ? m_nameOf(m_station) : std::string();
    if (name.empty())
        name = m_loc.GetSpeString("site");
    const QString station =
        m_station < 0
            ? QString()
            : QStringLiteral("%1(%2)(%3)").arg(ToQ(name)).arg(m_station).arg(ToQ(m_modelName));
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(std::llround(m_plot->FromMs()));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(std::llround(m_plot->ToMs()));
    const QString whole = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The date once, unless the span reaches into another day.
    const QString toText =
        to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss") : whole);
    // The span's length rounded to whole seconds: 600 s gives "min" with 10, 90 s gives "min-s"
    // with 1 and 30, 45 s gives "s" with 45.
    const auto seconds = static_cast<int>(std::llround((m_plot->ToMs() - m_plot->FromMs()) / 1000));
    std::string length;
    if (seconds >= 60 && seconds % 60 == 0)
        length = FormatText(m_loc.GetExtString("trend-length-min"), {seconds / 60});
    else if (seconds >= 60)
        length = FormatText(m_loc.GetExtString("trend-length-min-s"), {seconds / 60, seconds % 60});
    else
        length = FormatText(m_loc.GetExtString("trend-length-s"), {seconds});
    return ToQ(FormatText(m_loc.GetExtString("trend-caption"),
                          {FromQ(station), FromQ(from.toString(whole)), FromQ(toText), length}));
}

QImage CTrendPage::CaptionedPicture() {
    const QImage plot = m_plot->Picture();
    const qreal ratio = plot.devicePixelRatio();
    const QFontMetrics metrics(m_plot->font());
    // The plot's font height plus kCaptionMargin above and below; with height 16 that is 28 px.
    const int captionHeight = metrics.height() + 2 * kCaptionMargin; // in device-independent px
    const QSize logical = plot.deviceIndependentSize().toSize();
    // Sized in device pixels: a plot of 800 x 400 at ratio 2 with a 28 px caption gives 1600 x
    // 856, painted in logical units.
    QImage image(QSize(logical.width(), logical.height() + captionHeight) * ratio,
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(m_plot->font());
    painter.setPen(Qt::black);
    const QRect line(kCaptionMargin, 0, logical.width() - 2 * kCaptionMargin, captionHeight);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(Caption(), Qt::ElideRight, line.width()));
    painter.drawImage(QPoint(0, captionHeight), plot);
    return image;
}

bool CTrendPage::SavePicture() {
    QString path = MessageBoxes::Instance().SaveFile(
        this, ToQ(m_loc.GetExtString("trend-save-picture-title")), SuggestedPath("png"),
        ToQ(m_loc.GetExtString("trend-save-picture-filter")));
    // An empty path means the user cancelled.
    if (path.isEmpty())
        return false;
    path = WithExtension(path, "png");
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Encoded into memory first, so that SaveBytes does the writing.
        CaptionedPicture().save(&buffer, "PNG");
    }
    return SaveBytes(this, m_loc, path, bytes);
}

void CTrendPage::CopyPicture() {
    QApplication::clipboard()->setImage(CaptionedPicture());
}

bool CTrendPage::ExportData() {
    const StationTrend* trend = Trend();
    if (!trend) {
        // Nothing is offered for saving when the station has no trend.
        MessageBoxes::Instance().Inform(this, ToQ(m_loc.GetAppTitle()),
                                        ToQ(m_loc.GetExtString("trend-none")));
        return false;
    }
    const QString path = MessageBoxes::Instance().SaveFile(
        this, ToQ(m_loc.GetExtString("trend-export-title")), SuggestedPath("csv"),
        ToQ(m_loc.GetExtString("trend-export-filter")));
    // The dialog ran an event loop: the history may have moved on or dropped the station.
    trend = Trend();
    if (path.isEmpty() || !trend)
        return false;
    const QString file = WithExtension(path, "csv");
    RecordedStation station;
    station.number = m_station;
    station.name = m_nameOf ? m_nameOf(m_station) : std::string();
    station.model = m_modelName;
    std::ostringstream out;
    // A UTF-8 byte order mark heads the text.
    out << kUtf8Bom;
    // What is shown: the window, and no sample after the plot's last one while it is paused.
    const auto from = static_cast<std::int64_t>(std::ceil(m_plot->FromMs()));
    const auto to =
        std::min(static_cast<std::int64_t>(std::floor(m_plot->ToMs())), m_plot->Until());
    ExportTrendCsv(out, *trend, from, to, station, m_loc);
    const std::string text = out.str();
    return SaveBytes(this, m_loc, file,
                     QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

void CTrendPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Redraws only while shown; hideEvent stops the timer.
    m_redraw->start();
    // Catches up on samples that came in while the page was hidden; unforced, so a paused plot
    // keeps its view.
    Replot();
}

void CTrendPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_redraw->stop();
}

} // namespace kel
