// Counting semaphores over CreateSemaphoreA.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

Semaphore CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount) {
    return CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr);
}

bool ReleaseSemaphoreObject(Semaphore sem, int32_t count) {
    // Wine accepts a count of 0 as a no-op success; both halves refuse it.
    return sem != nullptr && count > 0 && ReleaseSemaphore(sem, count, nullptr) != 0;
}

WaitResult WaitSemaphoreObject(Semaphore sem, uint32_t timeoutMs) {
    if (sem == nullptr) return WaitResult::Failed;
    switch (WaitForSingleObject(sem, timeoutMs)) {
        case WAIT_OBJECT_0: return WaitResult::Signaled;
        case WAIT_TIMEOUT: return WaitResult::TimedOut;
        default: return WaitResult::Failed;
    }
}

void CloseSemaphoreObject(Semaphore sem) {
    if (sem != nullptr) CloseHandle(sem);
}

}  // namespace plat
