#pragma once
// The traffic pane: a live view of the line, one row per attempt the link made (time, station,
// function, element, quantity, result, response time, the bytes both ways), and beside it the
// link health per station. Docked at the bottom like the output pane, hidden until the user asks
// for it through the View menu.
//
// The link calls its observers on the engine's worker thread, many times a second while
// monitoring. The pane's observer only appends the record to a pending list under a mutex; a
// timer on the user interface thread moves what has gathered into the table in one insertion
// every kFlushMs, so a busy line costs one repaint per tick, not one per frame. The health table
// and the station tree's health follow the counts on the same tick: a busy line changes them with
// every frame, and nobody reads them more often than that. Both the pending list and the table
// are bounded (kMaxRows, the oldest rows go first), so hours of monitoring cannot grow memory.
//
// Paused, the pane drops the transactions that come in (they are not kept aside: a pause is for
// reading what is shown, and rows kept aside would push those out when it ends). The health
// counts go on while paused.

#include "link/LinkHealth.h"
#include "link/LinkObserver.h"

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QSortFilterProxyModel>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QToolButton;

namespace kel {

class ModbusLink;
namespace PieLang {
class PieLocalizer;
}

// The rows of the traffic pane, oldest first, at most kMaxRows.
class CTrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        kColTime,
        kColStation,
        kColFunction,
        kColElement,
        kColQuantity,
        kColResult,
        kColResponse,
        kColLine, // what a real line delivered besides the reply: echo, noise, foreign frames
        kColSent,
        kColReceived,
        kColumns
    };
    // Kind of a result, for the row's colour and the failures filter.
    enum Kind { kOk, kTimeout, kChecksum, kException, kOther };
    static Kind KindOf(int result);
    // The same for a whole attempt: an echo that differed counts as damaged on the line.
    static Kind KindOf(const LinkTransaction& transaction);

    CTrafficModel(const PieLang::PieLocalizer& localizer, int maxRows, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Appends a batch in one insertion, first dropping as many of the oldest rows as the bound
    // needs (in one removal).
    void Append(std::vector<LinkTransaction> batch);
    void Clear();
    const LinkTransaction& Row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    int MaxRows() const { return m_maxRows; }

    // The text of a cell as the table shows it (also what Copy and Save write).
    QString CellText(int row, int column) const;
    QString HeaderText(int column) const;

private:
    // The line column's tooltip: what else came besides the reply (echo, foreign frames, noise),
    // one line each with its bytes, then the reply's.
    QString LineTip(const LinkTransaction& transaction) const;
    // "echo differed", or "no echo" when none came.
    QString EchoFaultWord(const LinkTransaction& transaction) const;
    QString Text(const char* key) const;

    const PieLang::PieLocalizer& m_loc;
    int m_maxRows;
    std::deque<LinkTransaction> m_rows;
};

// Station and "failures only" filter over the model.
class CTrafficFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CTrafficFilter(QObject* parent) : QSortFilterProxyModel(parent) {}
    // 0: every station.
    void SetStation(int station);
    void SetFailuresOnly(bool on);
    int Station() const { return m_station; }
    bool FailuresOnly() const { return m_failuresOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_station = 0;
    bool m_failuresOnly = false;
};

class CTrafficPane : public QDockWidget, private ILinkObserver {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 10000;
    static constexpr int kFlushMs = 1000;
    static constexpr int kCmdResetCounters = 34011;

    CTrafficPane(const QString& title, const PieLang::PieLocalizer& localizer, QWidget* parent);
    ~CTrafficPane() override;

    // Watches this link from now on (null: none); stops watching the one before. The pane and its
    // health counter are registered as the link's observers while they watch it.
    void SetLink(ModbusLink* link);
    ModbusLink* Link() const { return m_link; }

    // The observer the link calls (any thread): what a test or another source feeds.
    ILinkObserver& Observer() { return *this; }
    const LinkHealth& Health() const { return m_health; }

    // Moves the pending records into the table now and refreshes the health table when the
    // counts changed (the timer does both every kFlushMs).
    void Flush();

signals:
    // The health counts changed (new attempts, or a reset); they were just redrawn.
    void HealthChanged();

public:
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused.load(); }
    // Empties the table and the pending list.
    void Clear();
    // Filters: station 0 shows every station.
    void SetStationFilter(int station);
    void SetFailuresOnly(bool on);
    // Zeroes the health counts.
    void ResetCounters();

    // Tab-separated text, a header line first, of the selected rows (in the order shown); every
    // line ends with CR LF. Copy puts it on the clipboard.
    QString SelectedText() const;
    void Copy();
    // Asks for a file (offered in the folder given by SetFolder, the open project's) and writes
    // the rows shown: CSV (RFC 4180, after a UTF-8 byte-order mark) for a .csv name,
    // tab-separated text otherwise. False when cancelled or the file could not be written (said
    // in a message).
    bool Save();
    // Where Save offers its file; an empty folder, or none given, offers the home folder.
    void SetFolder(std::function<QString()> folderOf) { m_folderOf = std::move(folderOf); }
    // The rows shown as a file's contents.
    QString ShownAsCsv() const;
    QString ShownAsText() const;

    CTrafficModel* Model() const { return m_model; }
    CTrafficFilter* Filter() const { return m_filter; }
    QTableView* Table() const { return m_table; }
    QTableWidget* HealthTable() const { return m_healthTable; }
    QTabWidget* Tabs() const { return m_tabs; }
    QComboBox* StationBox() const { return m_stationBox; }
    // Records dropped by the pending list's bound since the last flush or clear (a GUI thread
    // that could not keep up).
    long PendingDropped() const;

private:
    void OnTransaction(const LinkTransaction& transaction) override;
    void RefreshHealth();
    // Runs a change of the filter, keeping the view at the newest row when it was there.
    void Refilter(const std::function<void()>& change);
    void RefreshStations();
    QString Rows(const std::vector<int>& sourceRows, QChar separator, bool csv) const;
    std::vector<int> ShownRows() const;
    QString Text(const char* key) const;

    const PieLang::PieLocalizer& m_loc;
    ModbusLink* m_link = nullptr;
    std::function<QString()> m_folderOf;
    LinkHealth m_health;

    mutable std::mutex m_mutex;
    std::deque<LinkTransaction> m_pending; // at most kMaxRows
    long m_dropped = 0;
    std::set<std::pair<int, int>> m_seen; // (port, station) of every record since the reset
    std::atomic<bool> m_paused{false};

    std::uint64_t m_healthGeneration = ~std::uint64_t{0};
    std::set<int> m_stationsListed;

    CTrafficModel* m_model;
    CTrafficFilter* m_filter;
    QTabWidget* m_tabs;
    QTableView* m_table;
    QTableWidget* m_healthTable;
    QToolButton* m_pause;
    QComboBox* m_stationBox;
    QCheckBox* m_failuresOnly;
    QLabel* m_status;
    QTimer* m_timer;
};

} // namespace kel
