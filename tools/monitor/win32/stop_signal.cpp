// Ctrl-C, Ctrl-Break and closing the console set a flag that the watch loop
// reads. The console handler runs on a thread of its own; for a closing console
// the system ends the process when the handler returns, so that handler waits
// (a bounded time) until the files are closed.
#include "stop_signal.h"

#include <windows.h>

#include <atomic>

namespace {

constexpr DWORD kCloseWaitMs = 4000;  // the system allows a closing console about 5 s
constexpr DWORD kCloseWaitStepMs = 10;

std::atomic<int> stopEvents{0};
std::atomic<bool> completed{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (stopEvents.fetch_add(1) != 0) return FALSE;  // a second one: the default handler ends the process
            return TRUE;
        case CTRL_CLOSE_EVENT:
            stopEvents.fetch_add(1);
            for (DWORD waited = 0; !completed.load() && waited < kCloseWaitMs; waited += kCloseWaitStepMs)
                Sleep(kCloseWaitStepMs);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequested() { return stopEvents.load() != 0; }

void StopCompleted() { completed.store(true); }
