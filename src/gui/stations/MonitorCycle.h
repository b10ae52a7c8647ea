#pragma once
// Monitoring: Start Monitor All marks every station of the tree as monitored and queues one
// monitor pass (steps 39-42) for each; after that only the selected station is polled again, pass
// after pass, while its monitor page is shown and the program is active. The status word read by
// the last step of a pass is spelled out in the output pane whenever it is not 0. A station that
// stops answering drops out of monitoring with one line.
//
// Stop Monitor All is the view's own (every other station operation starts with it).

#include <QString>

#include <cstdint>

namespace kel {

class CKelToolView;
class CQorDataBase;

class MonitorCycle {
public:
    explicit MonitorCycle(CKelToolView& view) : m_view(view) {}

    // Command 32790. Nothing when any station is monitored already.
    void StartMonitorAll();

    // A finished command of a monitored station (1325): the monitor page and the device error
    // report after the selected station's status word, then the next pass of the selected station
    // when the line is idle and its monitor page is on screen in the active program.
    void OnStepDone(CQorDataBase* station, int step);
    // A failed command of a station that was monitored when it failed (1328 with lParam 1): the
    // station is no longer monitored; one line, no message box.
    void OnMonitoredStationFailed(CQorDataBase* station);

    // The lines of the device error report for a status word: the time, the header with the
    // station's label, then one line per known bit (any non-zero word of a digital station is a
    // register access error). Empty for status 0.
    QStringList ErrorReport(const CQorDataBase* station, const QString& time) const;
    // The report of the station's current status word into the output pane.
    void ReportDeviceErrors(const CQorDataBase* station);

    // The station's tree item as monitored (image 3, the "monitoring" mark after its text) or not.
    void MarkMonitored(CQorDataBase* station);
    void MarkUnmonitored(CQorDataBase* station);

    static std::uint16_t StatusWordOf(const CQorDataBase* station);

private:
    CKelToolView& m_view;
};

} // namespace kel
