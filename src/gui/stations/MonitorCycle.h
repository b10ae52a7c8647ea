#pragma once
// Monitoring in the desktop program: the station tree's marks, the monitor page and the output
// pane around the shared monitoring workflow (StationFlows), which walks the monitored stations
// round after round (the selected one, while its monitor page is on screen, between every two
// others). The status word read by the last step of a pass is spelled out in the output pane when
// it changes. A station that stops answering stays monitored and is told once in the output.
//
// Stop Monitor All is the view's own (every other station operation starts with it).

#include <QString>
#include <QStringList>

namespace kel {

class CKelToolView;
class CQorDataBase;
class StationFlows;

class MonitorCycle {
public:
    // Without workflows it only composes and marks (the error report, the tree marks).
    explicit MonitorCycle(CKelToolView& view, StationFlows* flows = nullptr)
        : m_view(view), m_flows(flows) {}

    // Command 32790. Nothing when any station is monitored already.
    void StartMonitorAll();

    // The lines of the device error report for a status word: the time, the header with the
    // station's label, then one line per known bit (any non-zero word of a digital station is a
    // register access error). Empty for status 0.
    QStringList ErrorReport(const CQorDataBase* station, const QString& time) const;

    // The station's tree item as monitored (image 3, the "monitoring" mark after its text) or not.
    void MarkMonitored(CQorDataBase* station);
    void MarkUnmonitored(CQorDataBase* station);
    // The monitor page's header follows the monitoring flag of the station it shows.
    void RefreshHeader();
    // The selected station's pass is complete: its monitor page shows the fresh values.
    void ShowPass(CQorDataBase* station);

private:
    // The marks a station's tree text may end with.
    QStringList Marks() const;

    CKelToolView& m_view;
    StationFlows* m_flows;
};

} // namespace kel
