#include "StopRequest.h"

#include <windows.h>

namespace kel {

namespace {

HANDLE g_stopEvent = nullptr;

// Runs on a thread the system starts for the event. Returning TRUE keeps the default handling
// (ending the process at once) away: the main thread ends the program in order.
BOOL WINAPI OnControlEvent(DWORD) {
    ::SetEvent(g_stopEvent);
    return TRUE;
}

} // namespace

void CatchStopRequests() {
    g_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void WaitForStopRequest() {
    ::WaitForSingleObject(g_stopEvent, INFINITE);
}

} // namespace kel
