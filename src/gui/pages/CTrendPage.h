#pragma once
// The Trend tab of the monitor side: the chosen channels of the shown station against time, from
// the trend history the monitoring fills, drawn by TrendPlot. Analog values as lines; digital
// inputs and outputs as step lines, each in a lane of its own.
//
// The plot follows the newest values over the chosen span (10 minutes at first), its window
// ending at the newest sample, and is redrawn
// at most once a second while the tab is on screen, however fast the passes come. Zooming
// (drag a span, wheel) or panning (right-drag, arrow keys) holds the plot still, as Pause does;
// Latest returns to the newest values. What is shown can be kept: Save Picture writes it as a PNG
// file, Copy puts it on the clipboard (both under a caption line naming the station, the span and
// its date), Export Data writes the shown span's samples as CSV in the columns of a recording.
// The files are offered in the open project's folder.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QImage;
class QListWidget;
class QListWidgetItem;
class QTimer;
class QToolButton;

namespace kel {

class CQorDataBase;
class StationTrend;
class TrendHistory;
class TrendPlot;
namespace PieLang {
class PieLocalizer;
}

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
    // The plot's message: why it is empty (nothing monitored yet, or the port not open).
    void UpdateMessage();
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

    // Gives the site name a station is recorded under (for Export Data and the caption).
    void SetStationNames(std::function<std::string(int station)> nameOf);
    // Gives the folder Save Picture and Export Data start in (the open project's); an empty one,
    // or none given, starts in the home folder.
    void SetFolder(std::function<QString()> folderOf);

    // Save Picture, Copy and Export Data; false when nothing was written (cancelled, or the file
    // could not be written, which the user was told).
    bool SavePicture();
    void CopyPicture();
    bool ExportData();
    // The picture Save Picture writes and Copy copies: the plot as shown under its caption.
    QImage CaptionedPicture();
    // "Pump 1(3)(KX-AI12), 2026-12-14 09:30:00 to 09:40:00 (10 min)": the station as the tree
    // labels it, the shown span with its date, and the span's length.
    QString Caption() const;
    // The name a channel is shown with in the list and the legend, in the language in use
    // ("CH1.avg" is "CH1" with the grid's averaged-sample label).
    QString ShownName(const QString& name) const;
    QListWidget* ChannelList() const { return m_channels; }
    TrendPlot* Plot() const { return m_plot; }
    QComboBox* SpanList() const { return m_span; }
    QToolButton* PauseButton() const { return m_pause; }
    QToolButton* LatestButton() const { return m_latest; }
    QToolButton* SaveButton() const { return m_save; }
    QToolButton* CopyButton() const { return m_copy; }
    QToolButton* ExportButton() const { return m_export; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const StationTrend* Trend() const;
    bool Digital() const;
    void FillChannelList();
    // Hands the chosen channels to the plot, each in its colour.
    void PlotChosen();
    void FollowNewest(const StationTrend* trend);
    void OnChannelChanged(QListWidgetItem* item);
    void OnRangeChangedByUser();
    // A file name in the home folder with the station and the time, for Save Picture and Export.
    QString SuggestedPath(const char* extension) const;

    const PieLang::PieLocalizer& m_loc;
    const TrendHistory* m_history = nullptr;
    int m_station = -1;
    const CQorDataBase* m_object = nullptr;
    std::uint16_t m_model = 0;
    std::string m_modelName;
    std::function<std::string(int)> m_nameOf;
    std::function<QString()> m_folderOf;
    // The user's choice of channels per model, kept while the program runs.
    std::map<std::uint16_t, QStringList> m_chosen;
    std::uint64_t m_drawnAdded = 0;
    std::int64_t m_drawnNewest = 0;
    std::int64_t m_spanMs;
    bool m_paused = false;
    bool m_fillingList = false;

    QComboBox* m_span;
    QToolButton* m_pause;
    QToolButton* m_latest;
    QToolButton* m_save;
    QToolButton* m_copy;
    QToolButton* m_export;
    QListWidget* m_channels;
    TrendPlot* m_plot;
    QTimer* m_redraw;
};

} // namespace kel
