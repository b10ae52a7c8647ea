#pragma once
// The program's own events. The numbers are those the program has always used for its window
// messages (WM_USER + 300 ...), kept so that traces and notes still match.

#include "engine/CommandReport.h"

#include <QEvent>

namespace kel {

class CQorDataBase;

enum AppEventType {
    kEventTrayClick = 1324,     // click on the tray icon
    kEventCommandDone = 1325,   // worker: one command finished (its report)
    kEventQueueSave = 1326,     // view to itself: queue the save command
    kEventCommandFailed = 1328, // worker: a command failed (its report)
    kEventShowLogin = 1330,     // show the login dialog when locked, else the frame
    kEventLoginResult = 1331,   // login dialog: 1 logged in, 0 leave the program
    kEventRefreshLogin = 1332,  // frame to login dialog: empty the password, refresh the note
};

// An event with the two message arguments (the view's own 1326: wParam the station's data object,
// lParam the command kind).
class AppEvent : public QEvent {
public:
    AppEvent(AppEventType type, quintptr wParam = 0, qintptr lParam = 0)
        : QEvent(static_cast<QEvent::Type>(type)), m_wParam(wParam), m_lParam(lParam) {}

    quintptr WParam() const { return m_wParam; }
    qintptr LParam() const { return m_lParam; }
    CQorDataBase* Station() const { return reinterpret_cast<CQorDataBase*>(m_wParam); }

private:
    quintptr m_wParam;
    qintptr m_lParam;
};

// The worker's events (1325, 1328): the engine's report of one command, which names its station
// by key (the receiver finds the live station, if any).
class EngineReportEvent : public QEvent {
public:
    explicit EngineReportEvent(CommandReport report)
        : QEvent(
              static_cast<QEvent::Type>(report.failed ? kEventCommandFailed : kEventCommandDone)),
          m_report(std::move(report)) {}

    const CommandReport& Report() const { return m_report; }

private:
    CommandReport m_report;
};

} // namespace kel
