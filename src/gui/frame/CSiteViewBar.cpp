/*
 * Keeps a tree of the open project's stations in a dock widget. Each top-level item stores its
 * station pointer and has two children, tagged with the configuration and monitor pages. Items are
 * kept in station-number order through IndexFor, and ItemOf finds them again by a linear search
 * that compares the stored pointers. RefOf turns any item back into a station and page, and that
 * pair is what the view is told when the current item changes. Changes made from code run inside
 * Change, which blocks the tree's signals and reports a selection change at most once afterwards;
 * right clicks go from CStationTree's signal to a freshly built station menu, whose commands are
 * passed to the view.
 */
#include "frame/CSiteViewBar.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/DialogSupport.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"
#include "stations/StationLabel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace kel {

namespace {
// Data roles in column 0: the station pointer is stored only on top-level items and the page only
// on their children, while the module and health lines sit on station items to build their
// tooltip.
constexpr int kStationRole = Qt::UserRole;
constexpr int kPageRole = Qt::UserRole + 1;
constexpr int kHealthRole = Qt::UserRole + 2;
constexpr int kModuleRole = Qt::UserRole + 3;

// A station item's tooltip: its whole label (the item may show it elided), the module as found on
// the line, then its link health.
void RefreshTip(QTreeWidgetItem* item) {
    // The visible label comes first, then the module line, then the health line; empty lines are
    // skipped, so a station that has neither shows just its label.
    QStringList lines{item->text(0)};
    for (int role : {kModuleRole, kHealthRole}) {
        const QString line = item->data(0, role).toString();
        if (!line.isEmpty())
            lines << line;
    }
    item->setToolTip(0, lines.join(QLatin1Char('\n')));
}
} // namespace

CStationTree::CStationTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    // A label too long for the pane is cut at its end, where a label is read last; the tooltip
    // has it whole.
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
}

void CStationTree::contextMenuEvent(QContextMenuEvent* e) {
    // Menu requests from the keyboard are ignored, and so is a click on empty space.
    if (e->reason() != QContextMenuEvent::Mouse)
        return;
    QTreeWidgetItem* item = itemAt(e->pos());
    if (!item)
        return;
    // The clicked item becomes current before the menu opens, so the selection and the view follow
    // it first.
    setCurrentItem(item);
    emit StationMenuRequested(item, e->globalPos());
}

CSiteViewBar::CSiteViewBar(const QString& title, const PieLang::PieLocalizer& localizer,
                           QWidget* parent)
    : QDockWidget(title, parent), m_localizer(localizer) {
    setObjectName("StationPane");
    m_tree = new CStationTree(this);
    SetCtrlId(m_tree, kTreeId);
    setWidget(m_tree);
    setFocusProxy(m_tree);
    const char* names[] = {"tree-station", "tree-config", "tree-monitor", "tree-monitoring"};
    // SetStationImage indexes this same array by its image argument and accepts only 0 to 3.
    for (int i = 0; i < 4; ++i)
        m_images[i] = NamedIcon(names[i]);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CSiteViewBar::OnCurrentChanged);
    connect(m_tree, &CStationTree::StationMenuRequested, this, &CSiteViewBar::OnStationMenu);
}

TreeItemRef CSiteViewBar::RefOf(const QTreeWidgetItem* item) {
    TreeItemRef ref;
    if (!item)
        return ref;
    // A child item takes its station from its parent; a station item has no page data and is given
    // kPageStation.
    const QTreeWidgetItem* top = item->parent() ? item->parent() : item;
    // The pointer was stored as a quintptr by AddStation or ReplaceStation and is cast back here;
    // an item that has none gives null.
    ref.station = reinterpret_cast<CQorDataBase*>(top->data(0, kStationRole).value<quintptr>());
    ref.page = item->parent() ? item->data(0, kPageRole).toInt() : TreeItemRef::kPageStation;
    return ref;
}

void CSiteViewBar::OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // While Change runs, the tree's signals are blocked, so this path runs only for changes made
    // outside it, such as a click or Select.
    if (m_view)
        m_view->OnTreeSelectionChanging(RefOf(previous), RefOf(current));
    emit SelectionChanged();
}

template <typename Fn> void CSiteViewBar::Change(Fn&& change) {
    // Before and after are compared by station and page, so a change that ends on the same place
    // reports nothing.
    const TreeItemRef before = Current();
    {
        // The blocker's scope closes before Current() is read again, so the tree's signals are
        // back on for later changes.
        const QSignalBlocker block(m_tree);
        change();
    }
    const TreeItemRef after = Current();
    if (after.station != before.station || after.page != before.page) {
        if (m_view)
            m_view->OnTreeSelectionChanging(before, after);
        emit SelectionChanged();
    }
}

void CSiteViewBar::Fill(const CProjMana& project) {
    // Clear goes through Change, so the view hears once that the selection left the item that was
    // current before the refill.
    Clear();
    auto& p = const_cast<CProjMana&>(project);
    // Sites whose station cannot be found are skipped.
    for (const structSiteProp& site : p.Sites()) {
        CQorDataBase* station = p.Station(site.Num);
        if (station)
            AddStation(station, StationLabel(&project, station, m_localizer));
    }
    // Selecting the first station's configuration page happens outside Change, so OnCurrentChanged
    // tells the view.
    if (m_tree->topLevelItemCount() > 0)
        Select({RefOf(m_tree->topLevelItem(0)).station, TreeItemRef::kPageConfig});
}

int CSiteViewBar::IndexFor(int number, const QTreeWidgetItem* except) const {
    // Counts the items before the first one whose station number is greater, leaving except out;
    // items with a null station count as earlier. For numbers 1, 3, 5, both 4 and 3 give index 2,
    // so an equal number goes after the items already there.
    int index = 0;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item == except)
            continue;
        const CQorDataBase* station = RefOf(item).station;
        if (station && station->m_nStation > number)
            break;
        ++index;
    }
    return index;
}

void CSiteViewBar::AddStation(CQorDataBase* station, const QString& label) {
    auto* item = new QTreeWidgetItem(QStringList(label));
    item->setIcon(0, m_images[kImageStation]);
    item->setData(0, kStationRole, QVariant::fromValue(reinterpret_cast<quintptr>(station)));
    auto* config =
        new QTreeWidgetItem(item, QStringList(ToQ(m_localizer.GetSpeString("site-config"))));
    config->setIcon(0, m_images[kImageConfig]);
    config->setData(0, kPageRole, int(TreeItemRef::kPageConfig));
    auto* monitor =
        new QTreeWidgetItem(item, QStringList(ToQ(m_localizer.GetSpeString("site-monitor"))));
    monitor->setIcon(0, m_images[kImageMonitor]);
    monitor->setData(0, kPageRole, int(TreeItemRef::kPageMonitor));
    // The item is expanded only after it is inserted, since an item that is not yet in a tree has
    // no view to expand in.
    m_tree->insertTopLevelItem(IndexFor(station->m_nStation, nullptr), item);
    item->setExpanded(true);
    RefreshTip(item);
}

void CSiteViewBar::PlaceByNumber(CQorDataBase* station) {
    QTreeWidgetItem* item = ItemOf(station);
    if (!item)
        return;
    const int from = m_tree->indexOfTopLevelItem(item);
    // The target is computed with the item left out, which is the index it needs after it has been
    // taken out; equal indices mean it is already in place.
    const int to = IndexFor(station->m_nStation, item);
    if (from == to)
        return;
    // Taking the item out loses its current item and its expansion: both are put back.
    Change([&] {
        QTreeWidgetItem* current = m_tree->currentItem();
        const bool expanded = item->isExpanded();
        m_tree->takeTopLevelItem(from);
        m_tree->insertTopLevelItem(to, item);
        item->setExpanded(expanded);
        if (current)
            m_tree->setCurrentItem(current);
    });
}

void CSiteViewBar::SetStationHealth(CQorDataBase* station, const QString& tip, bool troubled) {
    QTreeWidgetItem* item = ItemOf(station);
    if (!item)
        return;
    // The new tip replaces any earlier health line.
    item->setData(0, kHealthRole, tip);
    RefreshTip(item);
    // A station that fails now is seen at a glance: its label in dark red until it recovers.
    item->setForeground(0, troubled ? QBrush(QColor(176, 0, 0)) : QBrush());
}

QTreeWidgetItem* CSiteViewBar::ItemOf(const CQorDataBase* station) const {
    // Linear search over the top-level items by stored pointer; a null or unknown station gives
    // null, which every caller here treats as nothing to do.
    if (!station)
        return nullptr;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (RefOf(item).station == station)
            return item;
    }
    return nullptr;
}

void CSiteViewBar::RemoveStation(CQorDataBase* station) {
    QTreeWidgetItem* item = ItemOf(station);
    if (!item)
        return;
    // Deleting the item also removes its children; Change reports the new current item against the
    // reference it took before the delete.
    Change([&] { delete item; });
}

void CSiteViewBar::ReplaceStation(CQorDataBase* old, CQorDataBase* replacement) {
    // Only the stored pointer changes; the label, children, icon and position stay as they were,
    // and the item is not re-sorted.
    if (QTreeWidgetItem* item = ItemOf(old))
        item->setData(0, kStationRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(replacement)));
}

QString CSiteViewBar::StationText(CQorDataBase* station) const {
    QTreeWidgetItem* item = ItemOf(station);
    return item ? item->text(0) : QString();
}

void CSiteViewBar::SetStationText(CQorDataBase* station, const QString& text) {
    if (QTreeWidgetItem* item = ItemOf(station)) {
        item->setText(0, text);
        RefreshTip(item);
    }
}

int CSiteViewBar::DefaultWidth() const {
    // Measured in the tree's font on a sample label made of the localized station word, a fixed
    // sample text and the localized monitoring word.
    const QString label = ToQ(m_localizer.GetSpeString("site")) + QStringLiteral("(31)(KX-AIO24)") +
                          ToQ(m_localizer.GetSpeString("monitoring"));
    // Text, the branch indentation, the icon and the item's and frame's margins.
    return m_tree->fontMetrics().horizontalAdvance(label) + m_tree->indentation() +
           m_tree->iconSize().width() + 3 * m_tree->frameWidth() + 24;
}

void CSiteViewBar::SetStationModule(CQorDataBase* station, const QString& line) {
    if (QTreeWidgetItem* item = ItemOf(station)) {
        item->setData(0, kModuleRole, line);
        RefreshTip(item);
    }
}

void CSiteViewBar::SetStationImage(CQorDataBase* station, int image) {
    QTreeWidgetItem* item = ItemOf(station);
    // Image indices outside 0 to 3 are ignored.
    if (item && image >= 0 && image < 4)
        item->setIcon(0, m_images[image]);
}

std::vector<CQorDataBase*> CSiteViewBar::Stations() const {
    std::vector<CQorDataBase*> stations;
    // In tree order, which is station-number order; a top-level item without a stored station adds
    // a null.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        stations.push_back(RefOf(m_tree->topLevelItem(i)).station);
    return stations;
}

void CSiteViewBar::Select(const TreeItemRef& ref) {
    QTreeWidgetItem* item = ItemOf(ref.station);
    // For any page other than kPageStation, the child whose page data matches is chosen; if none
    // matches, the station item itself is selected.
    if (item && ref.page != TreeItemRef::kPageStation) {
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->data(0, kPageRole).toInt() == ref.page)
                item = item->child(i);
    }
    if (item)
        m_tree->setCurrentItem(item);
}

TreeItemRef CSiteViewBar::Current() const {
    return RefOf(m_tree->currentItem());
}

void CSiteViewBar::Clear() {
    // Going through Change tells the view once that the selection left, since the tree's own
    // signal is blocked during the clear.
    Change([this] { m_tree->clear(); });
}

QMenu* CSiteViewBar::CreateStationMenu(QTreeWidgetItem* item) {
    // Only station items have a menu; their configuration and monitor items have none.
    if (!item || item->childCount() == 0)
        return nullptr;
    auto* menu = new QMenu(this);
    // Actions are added with empty text and their ids are set with SetCmdId; the labels are left
    // to ApplySiteMenu, which receives the menu through a QtMenuTarget.
    auto add = [this, menu](int id) {
        QAction* a = menu->addAction(QString());
        SetCmdId(a, id);
        connect(a, &QAction::triggered, this, [this, id] {
            // Commands are dropped while no view is set.
            if (m_view)
                m_view->RunCommand(id);
        });
    };
    add(kCmdModify);
    add(kCmdDelete);
    add(kCmdReset);
    menu->addSeparator();
    add(kCmdDownload);
    add(kCmdUpload);
    menu->addSeparator();
    add(kCmdResetBfm);
    QtMenuTarget target(menu);
    m_localizer.ApplySiteMenu(&target);
    return menu;
}

void CSiteViewBar::OnStationMenu(QTreeWidgetItem* item, const QPoint& globalPos) {
    QMenu* menu = CreateStationMenu(item);
    if (!menu)
        return;
    m_tree->setFocus();
    // The menu frees itself once it closes, and popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

} // namespace kel
