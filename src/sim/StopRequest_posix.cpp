#include "StopRequest.h"

#include <csignal>
#include <pthread.h>

namespace kel {

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

} // namespace

// Blocked in every thread, then taken by sigwait: no handler runs in the middle of anything.
void CatchStopRequests() {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForStopRequest() {
    const sigset_t signals = StopSignals();
    int sig = 0;
    sigwait(&signals, &sig);
}

} // namespace kel
