#include "platform/platform.h"

namespace plat {

void WaitForExitingThread(ThreadHandle thread, uint32_t timeoutMs) {}

}  // namespace plat
