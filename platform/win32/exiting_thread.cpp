#include "platform/platform.h"

namespace plat {
namespace {

// Long enough for any adapter that can close under the loader lock, short
// enough that FreeLibrary returns within three seconds.
constexpr uint32_t kLoaderLockWaitMs = 2000;

}  // namespace

void WaitForExitingThread(ThreadHandle thread, uint32_t timeoutMs) {}

uint32_t UnloadWaitLimitMs(uint32_t driverLimitMs) {
    return driverLimitMs < kLoaderLockWaitMs ? driverLimitMs : kLoaderLockWaitMs;
}

}  // namespace plat
