// SIGINT and SIGTERM set a flag that the watch loop reads; a second one takes
// the system's default action.
#include "stop_signal.h"

#include <signal.h>

namespace {

volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
    if (stopSignal != 0) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    stopSignal = signal;
}

}  // namespace

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the driver's threads go on with their calls
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopSignal != 0; }

void StopCompleted() {}
