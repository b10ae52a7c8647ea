#pragma once
// The station pane: a tree with one item per station of the open project and, under each, its
// configuration and monitor items. Docked at the left of the main window. Selecting an item tells
// the main view; a right click on a station item opens the station menu, whose commands go to the
// main view.

#include "common/MainViewInterface.h"

#include <QDockWidget>
#include <QTreeWidget>

class QMenu;

namespace kel {

class CProjMana;
namespace PieLang {
class PieLocalizer;
}

// The tree: right clicks select and open the station menu; a context-menu request from the
// keyboard is not taken (the menu belongs to the item under the mouse).
class CStationTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CStationTree(QWidget* parent);

signals:
    void StationMenuRequested(QTreeWidgetItem* item, const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
};

class CSiteViewBar : public QDockWidget, public IStationTree {
    Q_OBJECT
public:
    static constexpr int kControlId = 32782;
    static constexpr int kTreeId = 1053;
    // Station menu (menu 321).
    enum Command {
        kCmdModify = 32793,
        kCmdDelete = 32794,
        kCmdReset = 32795,
        kCmdDownload = 32796,
        kCmdUpload = 32797,
        kCmdResetBfm = 32798,
    };

    CSiteViewBar(const QString& title, const PieLang::PieLocalizer& localizer, QWidget* parent);

    // The view that hears of selections and receives the station menu's commands.
    void SetView(IMainView* view) { m_view = view; }
    // Items for every station of the project's site list, in station-number order; the first
    // station's configuration item is selected.
    void Fill(const CProjMana& project);

    // --- IStationTree ---
    void AddStation(CQorDataBase* station, const QString& label) override;
    void PlaceByNumber(CQorDataBase* station) override;
    void RemoveStation(CQorDataBase* station) override;
    void ReplaceStation(CQorDataBase* old, CQorDataBase* replacement) override;
    QString StationText(CQorDataBase* station) const override;
    void SetStationText(CQorDataBase* station, const QString& text) override;
    void SetStationImage(CQorDataBase* station, int image) override;
    void SetStationModule(CQorDataBase* station, const QString& line) override;
    // The station item's link health (its tooltip, under the full label) and whether it is drawn
    // as failing now.
    void SetStationHealth(CQorDataBase* station, const QString& tip, bool troubled);
    // A width that shows a default-named station's whole label with the monitoring mark.
    int DefaultWidth() const;
    std::vector<CQorDataBase*> Stations() const override;
    void Select(const TreeItemRef& item) override;
    TreeItemRef Current() const override;
    void Clear() override;

    CStationTree* Tree() const { return m_tree; }
    QTreeWidgetItem* ItemOf(const CQorDataBase* station) const;
    // The station menu for an item, as it would be shown (null for a configuration or monitor
    // item). The caller owns it.
    QMenu* CreateStationMenu(QTreeWidgetItem* item);

signals:
    // The selection changed (the frame refreshes its commands).
    void SelectionChanged();

private:
    static TreeItemRef RefOf(const QTreeWidgetItem* item);
    // Where a top-level item of this station number goes, leaving `except` out of the count.
    int IndexFor(int number, const QTreeWidgetItem* except) const;
    void OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnStationMenu(QTreeWidgetItem* item, const QPoint& globalPos);
    // Runs a change of the items with the tree's own signals held back, then tells the view once
    // if the current item changed (items being deleted cannot be asked what they were).
    template <typename Fn> void Change(Fn&& change);

    const PieLang::PieLocalizer& m_localizer;
    CStationTree* m_tree;
    IMainView* m_view = nullptr;
    QIcon m_images[4];
};

} // namespace kel
