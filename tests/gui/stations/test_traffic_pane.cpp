// The traffic pane in the real main window: records fed through its observer from another thread
// (the bound, batching, filters, pause, copy, save), and the real line against simulated modules
// (rows of every kind of result, the link health per station and its reset).

#include "LineFixture.h"
#include "frame/AutoHidePanes.h"
#include "frame/CTrafficPane.h"
#include "frame/CommandTable.h"
#include "i18n/FormatText.h"
#include "link/LinkResult.h"
#include "workflow/BusScan.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

#include <thread>

using namespace kel;

namespace {

LinkTransaction Record(int station, int result, int quantity, std::string element = "D100") {
    LinkTransaction t;
    t.timeMs = 1700000000123;
    t.port = 5;
    t.station = station;
    t.function = 3;
    t.element = std::move(element);
    t.address = 100;
    t.quantity = quantity;
    t.wireQuantity = quantity;
    t.sent = {static_cast<std::uint8_t>(station), 0x03, 0x00, 0x64, 0x00, 0x01, 0xC5, 0xD5};
    if (result == MB_OK) {
        t.received = {static_cast<std::uint8_t>(station), 0x03, 0x02, 0x12, 0xAB, 0x3D, 0x4E};
        t.responseMs = 12.5;
    }
    t.result = result;
    return t;
}

// Feeds the records on a thread of its own, as the link's worker thread does.
void FeedFromThread(CTrafficPane& pane, const std::vector<LinkTransaction>& records) {
    std::thread worker([&] {
        for (const LinkTransaction& t : records)
            pane.Observer().OnTransaction(t);
    });
    worker.join();
}

// One CSV line split as RFC 4180 reads it (no line breaks inside the fields used here).
QStringList CsvFields(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

const std::vector<LineStation> kOne = {{1, kModelAi12, "Pumps"}};

} // namespace

class TestTrafficPane : public QObject {
    Q_OBJECT
private slots:
    void viewMenuShowsAndHidesThePane();
    void rowsComeInBatchesAndStayBounded();
    void filtersPauseCopyAndSave();
    void realLineRowsAndHealthPerStation();
    void scanProbesShowButCountForNothing();
    void lineFlawsShowInRowsHealthAndTree();
    void filterBackToAllFollowsTheNewestRows();
};

void TestTrafficPane::viewMenuShowsAndHidesThePane() {
    LineFixture f(kOne);
    CTrafficPane* pane = f.frame->TrafficPane();
    QVERIFY(pane);
    QCOMPARE(pane->objectName(), QString("TrafficPane"));
    QAction* item = f.frame->Commands().Action(CMainFrame::kCmdTrafficPane);
    QCOMPARE(item->text(), ToQ(f.t.localizer.GetExtString("traffic-pane")));
    QVERIFY(!f.frame->IsPaneShown(pane)); // hidden at first
    // Rows that came while it was out of sight: shown, it starts at the newest.
    std::vector<LinkTransaction> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back(Record(1, MB_OK, i));
    FeedFromThread(*pane, rows);
    pane->Flush();
    QVERIFY(f.frame->Commands().Run(CMainFrame::kCmdTrafficPane));
    QVERIFY(f.frame->IsPaneShown(pane));
    QVERIFY(item->isChecked());
    QScrollBar* bar = pane->Table()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    f.frame->Panes().SetAutoHidden(pane, true);
    QVERIFY(f.frame->Panes().IsAutoHidden(pane));
    QVERIFY(f.frame->IsPaneShown(pane));
    QVERIFY(f.frame->Commands().Run(CMainFrame::kCmdTrafficPane));
    QVERIFY(!f.frame->IsPaneShown(pane));
    QVERIFY(!item->isChecked());
}

void TestTrafficPane::rowsComeInBatchesAndStayBounded() {
    LineFixture f(kOne);
    CTrafficPane& pane = *f.frame->TrafficPane();
    CTrafficModel& model = *pane.Model();

    // The timer brings records in without being asked.
    FeedFromThread(pane, {Record(7, MB_OK, 1)});
    QTRY_COMPARE(model.rowCount(), 1);

    // More than the pending list keeps, in one go: the newest kMaxRows arrive in one insertion.
    const int max = CTrafficPane::kMaxRows;
    std::vector<LinkTransaction> many;
    for (int i = 0; i < max + 2500; ++i)
        many.push_back(Record(1 + i % 3, MB_OK, i));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    FeedFromThread(pane, many);
    pane.Flush();
    QCOMPARE(model.rowCount(), max);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(removed.size(), 1); // the earlier row
    QCOMPARE(model.Row(0).quantity, 2500);
    QCOMPARE(model.Row(max - 1).quantity, max + 2499);

    // The table keeps its bound: the oldest rows go, in one removal.
    many.clear();
    for (int i = 0; i < 500; ++i)
        many.push_back(Record(2, MB_ERR_NO_REPLY, 100000 + i));
    FeedFromThread(pane, many);
    pane.Flush();
    QCOMPARE(model.rowCount(), max);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(removed.size(), 2);
    QCOMPARE(removed.last().at(2).toInt() - removed.last().at(1).toInt() + 1, 500);
    QCOMPARE(model.Row(0).quantity, 3000);
    QCOMPARE(model.Row(max - 1).quantity, 100499);

    pane.Clear();
    QCOMPARE(model.rowCount(), 0);
}

void TestTrafficPane::filtersPauseCopyAndSave() {
    LineFixture f(kOne);
    CTrafficPane& pane = *f.frame->TrafficPane();
    FeedFromThread(pane,
                   {Record(1, MB_OK, 1), Record(2, MB_ERR_NO_REPLY, 2),
                    Record(2, MB_OK, 3, "X\"1,2"), Record(1, MB_ERR_CHECKSUM, 4), Record(3, 2, 5)});
    pane.Flush();
    CTrafficModel& model = *pane.Model();
    QCOMPARE(model.rowCount(), 5);

    // What a row shows.
    QCOMPARE(model.CellText(0, CTrafficModel::kColStation), QString("1"));
    QVERIFY(model.CellText(0, CTrafficModel::kColFunction).startsWith("03"));
    QCOMPARE(model.CellText(0, CTrafficModel::kColSent), QString("01 03 00 64 00 01 C5 D5"));
    QCOMPARE(model.CellText(0, CTrafficModel::kColReceived), QString("01 03 02 12 AB 3D 4E"));
    QCOMPARE(model.CellText(0, CTrafficModel::kColResponse), QString("12.5"));
    QCOMPARE(model.CellText(1, CTrafficModel::kColResponse), QString("-"));
    // Results in words of the language file; the link's code and meaning in the tooltip.
    const PieLang::PieLocalizer& loc = f.t.localizer;
    const struct {
        int row;
        QString word;
        const char* code;
    } results[] = {
        {0, ToQ(loc.GetExtString("traffic-result-0")), "MB_OK"},
        {1, ToQ(loc.GetExtString("traffic-result-94")), "MB_ERR_NO_REPLY"},
        {3, ToQ(loc.GetExtString("traffic-result-92")), "MB_ERR_CHECKSUM"},
        {4, ToQ(FormatText(loc.GetExtString("traffic-result-exception"), {2})),
         "illegal data address"},
    };
    for (const auto& r : results) {
        QVERIFY(!r.word.isEmpty());
        QCOMPARE(model.CellText(r.row, CTrafficModel::kColResult), r.word);
        const QString tip =
            model.data(model.index(r.row, CTrafficModel::kColResult), Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(r.code), qPrintable(tip));
        QCOMPARE(tip, ToQ(LinkResultText(model.Row(r.row).result)));
    }
    QVERIFY(!model.CellText(1, CTrafficModel::kColResult).contains("MB_ERR"));
    // Each kind of failure has a colour of its own; a success none.
    const auto background = [&](int row) {
        return model.data(model.index(row, 0), Qt::BackgroundRole);
    };
    QVERIFY(!background(0).isValid());
    QVERIFY(background(1).isValid() && background(3).isValid() && background(4).isValid());
    QVERIFY(background(1) != background(3) && background(3) != background(4) &&
            background(1) != background(4));

    // Filters: by station, failures only, both.
    CTrafficFilter& filter = *pane.Filter();
    QCOMPARE(pane.StationBox()->count(), 4); // all, 1, 2, 3
    pane.SetStationFilter(2);
    QCOMPARE(filter.rowCount(), 2);
    pane.SetFailuresOnly(true);
    QCOMPARE(filter.rowCount(), 1);
    pane.SetStationFilter(0);
    QCOMPARE(filter.rowCount(), 3);
    pane.SetFailuresOnly(false);
    QCOMPARE(filter.rowCount(), 5);

    // Paused, what comes in is dropped, not kept for later.
    pane.SetPaused(true);
    FeedFromThread(pane, {Record(1, MB_OK, 6)});
    pane.Flush();
    pane.SetPaused(false);
    pane.Flush();
    QCOMPARE(model.rowCount(), 5);

    // Copy: the selected rows, tab-separated under a header.
    pane.SetStationFilter(2);
    pane.Table()->selectAll();
    pane.Copy();
    const QStringList copied = QApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(copied.size(), 3);
    QCOMPARE(copied[0].split('\t').size(), int(CTrafficModel::kColumns));
    QCOMPARE(copied[0].split('\t')[CTrafficModel::kColStation],
             model.HeaderText(CTrafficModel::kColStation));
    QCOMPARE(copied[1].split('\t')[CTrafficModel::kColStation], QString("2"));
    QCOMPARE(copied[1].split('\t')[CTrafficModel::kColResult], results[1].word);
    QCOMPARE(copied[2].split('\t')[CTrafficModel::kColElement], QString("X\"1,2"));
    QCOMPARE(copied[2].split('\t')[CTrafficModel::kColSent], QString("02 03 00 64 00 01 C5 D5"));

    // Save as CSV: the rows shown, read back field by field.
    const QString path = f.env.ProjectsDir() + "/traffic.csv";
    f.env.Boxes().paths.push_back(path);
    QVERIFY(pane.Save());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QVERIFY(csv.endsWith("\r\n"));
    const QStringList lines = csv.split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(CsvFields(lines[0]).size(), int(CTrafficModel::kColumns));
    const QStringList quoted = CsvFields(lines[2]);
    QCOMPARE(quoted.size(), int(CTrafficModel::kColumns));
    QCOMPARE(quoted[CTrafficModel::kColElement], QString("X\"1,2"));
    QCOMPARE(quoted[CTrafficModel::kColReceived], QString("02 03 02 12 AB 3D 4E"));
    QCOMPARE(quoted[CTrafficModel::kColTime], model.CellText(2, CTrafficModel::kColTime));

    // A file that cannot be written is said, not ignored.
    f.env.Boxes().paths.push_back(f.env.ProjectsDir() + "/no/such/folder/traffic.csv");
    QVERIFY(!pane.Save());
    QCOMPARE(f.env.Boxes().asked.size(), std::size_t(1));
}

void TestTrafficPane::realLineRowsAndHealthPerStation() {
    LineFixture f({{1, kModelAi12, "Pumps"},
                   {2, kModelDio32, "Silent"},
                   {3, kModelAio24, "Noisy"},
                   {4, kModelAi24, "Refusing"}});
    f.view->SetLink(f.link.get());
    CTrafficPane& pane = *f.frame->TrafficPane();
    pane.SetLink(f.link.get());
    f.sim.SetFaults(2, SimFaults{true});
    f.sim.SetFaults(3, SimFaults{false, true});
    f.sim.SetFaults(4, SimFaults{false, false, 2});

    f.Run(CKelToolView::kCmdStartMonitorAll);
    // Every station is tried round after round, the failing ones too.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int num : {1, 2, 3, 4})
                if (pane.Health().Of(5, num).transactions < 2)
                    return false;
            return true;
        }(),
        20000);
    // The pane's timer brings the health table and the station tree along, unasked.
    QTRY_COMPARE(pane.HealthTable()->rowCount(), 4);
    QTRY_VERIFY(f.Tree().ItemOf(f.Station(2))->toolTip(0).contains('\n'));
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
    pane.Flush();

    CTrafficModel& model = *pane.Model();
    QVERIFY(model.rowCount() > 0);
    std::map<int, std::set<int>> results; // by station
    for (int r = 0; r < model.rowCount(); ++r) {
        const LinkTransaction& t = model.Row(r);
        results[t.station].insert(t.result);
        QCOMPARE(t.port, 5);
        QVERIFY(!t.sent.empty());
        QCOMPARE(int(t.sent[0]), t.station);
        if (t.result == MB_OK) {
            QCOMPARE(int(t.received[0]), t.station);
            QCOMPARE(int(t.received[1]), t.function);
            QVERIFY(t.responseMs >= 0);
        }
        if (t.result == MB_ERR_NO_REPLY) {
            QVERIFY(t.received.empty());
            QCOMPARE(model.CellText(r, CTrafficModel::kColReceived), QString());
            QCOMPARE(model.CellText(r, CTrafficModel::kColResponse), QString("-"));
        }
    }
    QCOMPARE(results[1], std::set<int>{MB_OK});
    QCOMPARE(results[2], std::set<int>{MB_ERR_NO_REPLY});
    QCOMPARE(results[3], std::set<int>{MB_ERR_CHECKSUM});
    QCOMPARE(results[4], std::set<int>{2});

    // Health: one row per station seen, the failures counted by kind.
    const LinkHealth& health = pane.Health();
    QCOMPARE(health.Of(5, 1).Failures(), 0L);
    QVERIFY(health.Of(5, 1).transactions > 0);
    QVERIFY(health.Of(5, 1).medianResponseMs >= 0);
    QCOMPARE(health.Of(5, 2).timeouts, health.Of(5, 2).transactions);
    QCOMPARE(health.Of(5, 3).checksums, health.Of(5, 3).transactions);
    QCOMPARE(health.Of(5, 4).exceptions, health.Of(5, 4).transactions);
    QVERIFY(health.Of(5, 2).Troubled());
    QTableWidget& table = *pane.HealthTable();
    QCOMPARE(table.rowCount(), 4);
    QCOMPARE(table.item(1, 0)->text(), QString("2"));
    QCOMPARE(table.item(1, 1)->text(), QString::number(health.Of(5, 2).transactions));
    QCOMPARE(table.item(1, 2)->text(), QString::number(health.Of(5, 2).timeouts));
    QCOMPARE(table.item(2, 3)->text(), QString::number(health.Of(5, 3).checksums));
    QCOMPARE(table.item(3, 4)->text(), QString::number(health.Of(5, 4).exceptions));
    QCOMPARE(table.item(0, 11)->text(), QString("-")); // station 1 never failed
    QVERIFY(table.item(1, 11)->text() != QString("-"));

    // The station tree shows it too: every station's counts in its tooltip, the failing ones in
    // another colour.
    QTreeWidgetItem* good = f.Tree().ItemOf(f.Station(1));
    QTreeWidgetItem* silent = f.Tree().ItemOf(f.Station(2));
    const QString attempts = QString::number(health.Of(5, 2).transactions);
    QVERIFY(silent->toolTip(0).startsWith(silent->text(0) + "\n")); // the whole label first
    QVERIFY(silent->toolTip(0).contains(attempts));
    QVERIFY(good->toolTip(0).size() > good->text(0).size());
    QVERIFY(silent->foreground(0) != good->foreground(0));

    // Reset Counters, through its command.
    QVERIFY(f.frame->Commands().Run(CMainFrame::kCmdResetLinkCounters));
    QCOMPARE(health.Of(5, 2).transactions, 0L);
    QCOMPARE(silent->toolTip(0), silent->text(0)); // the label alone
    QCOMPARE(silent->foreground(0), good->foreground(0));
    QCOMPARE(table.rowCount(), 0);
    // The rows themselves stay.
    QVERIFY(model.rowCount() > 0);

    // Counting goes on after the reset, and stops for good once the pane lets go of the link.
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(health.Of(5, 1).transactions > 0, 10000);
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
    pane.Flush();
    QVERIFY(table.rowCount() >= 1);
    pane.SetLink(nullptr);
    const int rows = model.rowCount();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(f.flows->Trend().Of(1)->Size() >= 4, 10000);
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
    pane.Flush();
    QCOMPARE(model.rowCount(), rows);
}

// Find Modules probes every station number of a line with one module, 1, in the project: the
// pane shows every probe marked as the scan's, and neither the health table nor the station tree
// holds a word of them (no red station 1, no rows for numbers that are not in the project).
void TestTrafficPane::scanProbesShowButCountForNothing() {
    for (bool english : {false, true}) {
        LineFixture f(kOne, 150, english);
        CTrafficPane& pane = *f.frame->TrafficPane();
        pane.SetLink(f.link.get());
        f.Engine().ClosePort();
        ScanOptions options;
        options.port = 5;
        options.lastStation = 6;
        options.bauds = {19200, 9600};
        options.parities = {kParityNone};
        options.modes = {kLinkModeRtu};
        options.replyMarginMs = 5;
        std::atomic<bool> cancel{false};
        const ScanResult scan = RunBusScan(*f.link, options, cancel);
        QCOMPARE(int(scan.modules.size()), 1);
        pane.Flush();

        CTrafficModel& model = *pane.Model();
        QCOMPARE(long(model.rowCount()), scan.framesSent);
        const PieLang::PieLocalizer& loc = f.t.localizer;
        for (int r = 0; r < model.rowCount(); ++r) {
            const LinkTransaction& t = model.Row(r);
            QVERIFY(t.probe);
            const QString word =
                ToQ(loc.GetExtString("traffic-result-" + std::to_string(t.result)));
            QCOMPARE(model.CellText(r, CTrafficModel::kColResult),
                     ToQ(FormatText(loc.GetExtString("traffic-scan-mark"), {FromQ(word)})));
            QVERIFY(model.data(model.index(r, CTrafficModel::kColResult), Qt::ToolTipRole)
                        .toString()
                        .contains(ToQ(loc.GetExtString("traffic-scan-tip"))));
        }
        QCOMPARE(model.CellText(0, CTrafficModel::kColResult).isEmpty(), false);
        // Failures only leaves the scan's silences out.
        pane.SetFailuresOnly(true);
        QCOMPARE(pane.Filter()->rowCount(), 0);
        pane.SetFailuresOnly(false);

        QCOMPARE(pane.HealthTable()->rowCount(), 0);
        QCOMPARE(pane.StationBox()->count(), 1); // "all stations" alone
        QCOMPARE(pane.Health().Of(5, 1).transactions, 0L);
        QTreeWidgetItem* item = f.Tree().ItemOf(f.Station(1));
        QCOMPARE(item->toolTip(0), item->text(0));

        // Work on the line after the scan counts again.
        f.Run(CKelToolView::kCmdStartMonitorAll);
        QTRY_VERIFY_WITH_TIMEOUT(pane.Health().Of(5, 1).transactions > 0, 10000);
        f.Run(CKelToolView::kCmdStopMonitorAll);
        QVERIFY(f.Settle());
        pane.Flush();
        QCOMPARE(pane.Health().Of(5, 1).Failures(), 0L);
        QCOMPARE(pane.HealthTable()->rowCount(), 1);
        QVERIFY(item->toolTip(0).size() > item->text(0).size());
    }
}

// A real line's flaws, as the link found them, in the user's language: the received column
// notes the echo, the noise and the dropped frames after the reply and shows their bytes in its
// tooltip; the health table and the station tree count them.
void TestTrafficPane::lineFlawsShowInRowsHealthAndTree() {
    for (bool english : {false, true}) {
        LineFixture f(kOne, 150, english);
        CTrafficPane& pane = *f.frame->TrafficPane();
        pane.SetLink(f.link.get());
        SimLineFlaws flaws;
        flaws.echo = true;
        flaws.junk = {0x00};
        flaws.foreignStation = 9;
        flaws.foreignPercent = 100;
        f.sim.SetLineFlaws(flaws);
        f.Run(CKelToolView::kCmdStartMonitorAll);
        QTRY_VERIFY_WITH_TIMEOUT(pane.Health().Of(5, 1).transactions >= 2, 10000);
        f.Run(CKelToolView::kCmdStopMonitorAll);
        QVERIFY(f.Settle());
        pane.Flush();

        const PieLang::PieLocalizer& loc = f.t.localizer;
        const StationHealth h = pane.Health().Of(5, 1);
        QCOMPARE(h.Failures(), 0L);
        QCOMPARE(h.noiseBytes, h.transactions);
        QCOMPARE(h.foreignFrames, h.transactions);
        CTrafficModel& model = *pane.Model();
        QVERIFY(model.rowCount() > 0);
        const LinkTransaction& t = model.Row(0);
        QCOMPARE(t.result, int(MB_OK));
        const QString note = ToQ(loc.GetExtString("traffic-line-echo")) + ", " +
                             ToQ(FormatText(loc.GetExtString("traffic-line-foreign"), {1})) + ", " +
                             ToQ(FormatText(loc.GetExtString("traffic-line-noise"), {1}));
        QCOMPARE(model.CellText(0, CTrafficModel::kColLine), note);
        const QString reply = model.CellText(0, CTrafficModel::kColReceived);
        QVERIFY(reply.startsWith("01 03 "));
        const QString tip =
            model.data(model.index(0, CTrafficModel::kColLine), Qt::ToolTipRole).toString();
        const QStringList lines = tip.split('\n');
        QCOMPARE(lines.size(), 4); // echo, foreign, noise, reply
        QVERIFY(lines[0].endsWith(model.CellText(0, CTrafficModel::kColSent)));
        QVERIFY(lines[1].contains("09 03 "));
        QVERIFY(lines[2].endsWith("00"));
        QVERIFY(lines[3].endsWith(reply));

        QTableWidget& table = *pane.HealthTable();
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.item(0, 6)->text(), QString("0"));                         // echo faults
        QCOMPARE(table.item(0, 7)->text(), QString::number(h.noiseBytes));        // noise
        QCOMPARE(table.item(0, 8)->text(), QString::number(h.foreignFrames));     // foreign
        QTreeWidgetItem* item = f.Tree().ItemOf(f.Station(1));
        QVERIFY(item->toolTip(0).contains(ToQ(FormatText(
            loc.GetExtString("health-tip-line"),
            {0, static_cast<int>(h.noiseBytes), static_cast<int>(h.foreignFrames)}))));

        // The port requires the echo and the adapter gives none: the output says that the line,
        // not the station, is at fault, that no echo came (not that it differed) and what to
        // set; the row and the health count it.
        f.sim.SetLineFlaws(SimLineFlaws());
        f.portOptions.echo = EchoMode::kOn;
        f.Engine().ClosePort();
        pane.Clear();
        f.ClearOutput();
        f.Run(CKelToolView::kCmdStartMonitorAll);
        const QString headline = ToQ(FormatText(loc.GetExtString("no-echo-station"), {1}));
        QTRY_VERIFY_WITH_TIMEOUT(f.Output().contains(headline), 10000);
        f.Run(CKelToolView::kCmdStopMonitorAll);
        QVERIFY(f.Settle());
        pane.Flush();
        const QStringList output = f.Output();
        QVERIFY(output.contains(ToQ(loc.GetExtString("no-echo-hint"))));
        QVERIFY(!output.contains(ToQ(loc.GetExtString("echo-fault-hint"))));
        QVERIFY(model.rowCount() > 0);
        QVERIFY(model.Row(0).echoFault);
        QVERIFY(model.Row(0).echoMissing);
        QCOMPARE(model.CellText(0, CTrafficModel::kColResult),
                 ToQ(loc.GetExtString("traffic-result-260")));
        QVERIFY(model.data(model.index(0, CTrafficModel::kColResult), Qt::ToolTipRole)
                    .toString()
                    .startsWith(ToQ(loc.GetExtString("traffic-no-echo-tip"))));
        QCOMPARE(pane.HealthTable()->item(0, 6)->text(),
                 QString::number(pane.Health().Of(5, 1).lineFaults));
    }
}

// A user who follows the newest rows, looks at one station and goes back to all of them goes on
// following the newest rows.
void TestTrafficPane::filterBackToAllFollowsTheNewestRows() {
    LineFixture f(kOne);
    CTrafficPane& pane = *f.frame->TrafficPane();
    pane.show();
    pane.resize(800, 300);
    QScrollBar* bar = pane.Table()->verticalScrollBar();
    std::vector<LinkTransaction> batch;
    auto feed = [&](int first) {
        batch.clear();
        for (int i = 0; i < 200; ++i)
            batch.push_back(Record(1 + i % 3, MB_OK, first + i));
        FeedFromThread(pane, batch);
        pane.Flush();
        QCoreApplication::processEvents();
    };
    feed(0);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    pane.SetStationFilter(2);
    QCoreApplication::processEvents();
    pane.SetStationFilter(0);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());
    feed(1000);
    QCOMPARE(bar->value(), bar->maximum());
    // The failures filter on and off, the same.
    pane.SetFailuresOnly(true);
    pane.SetFailuresOnly(false);
    QCoreApplication::processEvents();
    feed(2000);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up on purpose, the view stays where the user put it.
    bar->setValue(0);
    pane.SetStationFilter(3);
    pane.SetStationFilter(0);
    feed(3000);
    QVERIFY(bar->value() < bar->maximum());
}

QTEST_MAIN(TestTrafficPane)
#include "test_traffic_pane.moc"
