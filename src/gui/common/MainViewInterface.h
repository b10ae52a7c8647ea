#pragma once
// What the frame, the application and the station tree need of the main view (the window's
// client that shows a station's configuration or monitor page and runs the station commands),
// and what the view needs of the frame. The view lives in stations/.

#include <QString>

#include <vector>

class QWidget;

namespace kel {

class CProjMana;
class CQorDataBase;

// Receives the view's output lines (the output pane).
class IOutputSink {
public:
    virtual ~IOutputSink() = default;
    virtual void AppendLine(const QString& line) = 0;
};

// A station tree item as the view sees it: the station's data object, and which page the item
// stands for (kPageStation for the station's own top-level item).
struct TreeItemRef {
    enum Page { kPageStation = 0, kPageMonitor = 1, kPageConfig = 2 };
    CQorDataBase* station = nullptr;
    int page = kPageStation;
};

// The station tree (the frame's station pane) as the view changes it: stations added, renamed,
// replaced, removed, marked as monitored. Items are found by their station's data object.
class IStationTree {
public:
    // Image indexes of the tree's image strip.
    enum Image { kImageStation = 0, kImageConfig = 1, kImageMonitor = 2, kImageMonitoring = 3 };

    virtual ~IStationTree() = default;

    // Adds a station item with its configuration and monitor children, expanded, where its
    // station number belongs: the items run in number order.
    virtual void AddStation(CQorDataBase* station, const QString& label) = 0;
    // Moves the station's item to where its (changed) number belongs; the current item stays.
    virtual void PlaceByNumber(CQorDataBase* station) = 0;
    // Removes the station's item and its children; nothing when it has none.
    virtual void RemoveStation(CQorDataBase* station) = 0;
    // Makes the item of `old` stand for `replacement` (a station whose data object was remade).
    virtual void ReplaceStation(CQorDataBase* old, CQorDataBase* replacement) = 0;
    virtual QString StationText(CQorDataBase* station) const = 0;
    virtual void SetStationText(CQorDataBase* station, const QString& text) = 0;
    virtual void SetStationImage(CQorDataBase* station, int image) = 0;
    // A line on the station's tooltip about its module as found on the line ("Module: KX-AI12,
    // firmware 1.03"); empty for none.
    virtual void SetStationModule(CQorDataBase* /*station*/, const QString& /*line*/) {}
    // The stations of the top-level items, in tree order: the order in which Download All,
    // Upload All, Compare All and monitoring go through them.
    virtual std::vector<CQorDataBase*> Stations() const = 0;
    // Selects an item; the view hears of it as of a click.
    virtual void Select(const TreeItemRef& item) = 0;
    virtual TreeItemRef Current() const = 0;
    // Deletes every item.
    virtual void Clear() = 0;
};

class IMainView {
public:
    virtual ~IMainView() = default;

    virtual QWidget* Widget() = 0;

    // The station pane; set once by the frame before any project is opened.
    virtual void SetStationTree(IStationTree* tree) = 0;

    // The open project, or null when none is open. The view attaches itself to the project's
    // command engine as its listener and posts the engine's reports to itself as events 1325 and
    // 1328.
    virtual void SetProject(CProjMana* project) = 0;
    virtual void SetOutput(IOutputSink* output) = 0;

    // The tree's selection is changing from `previous` to `next` (either may be empty). The view
    // never vetoes the tree, but may keep its old station and page (an invalid entry).
    virtual void OnTreeSelectionChanging(const TreeItemRef& previous, const TreeItemRef& next) = 0;
    // No station left in the project (after a delete).
    virtual void ClearStation() = 0;
    virtual CQorDataBase* SelectedStation() const = 0;

    // Station commands of the main menu (32776 ...) and of the station menu (32793 ...).
    virtual void RunCommand(int commandId) = 0;
    virtual bool IsCommandEnabled(int commandId) const = 0;

    // Stops monitoring every station and empties the engine's queue.
    virtual void StopMonitorAll() = 0;
    // False while a configuration page holds an entry that is not valid; the caller then keeps
    // the current station (and a close is cancelled).
    virtual bool IsPageValid() = 0;
    // While set, the engine's reports are dropped unhandled.
    virtual void SetIgnoreWorkerMessages(bool ignore) = 0;
    virtual bool IgnoreWorkerMessages() const = 0;
    // The program became active or inactive.
    virtual void SetAppActive(bool active) = 0;
};

} // namespace kel
