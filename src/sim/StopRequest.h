#pragma once
// How kelbridge-sim learns that it is to end: Ctrl+C, or the system asking it to terminate
// (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: the console's control events).

namespace kel {

// Takes the stop requests over from their default handling. Call before any thread starts, so
// no other thread receives them.
void CatchStopRequests();

// Blocks until a stop request comes.
void WaitForStopRequest();

} // namespace kel
