#include "platform/platform.h"

namespace plat {

void WaitForExitingThread(ThreadHandle thread, uint32_t timeoutMs) { WaitForThread(thread, timeoutMs); }

// The unload joins the thread instead.
void KeepLibraryForThread(ThreadHandle thread) {}

uint32_t UnloadWaitLimitMs(uint32_t driverLimitMs) { return driverLimitMs; }

}  // namespace plat
