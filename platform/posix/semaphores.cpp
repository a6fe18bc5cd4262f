// Counting semaphores with a maximum and timed waits, as CreateSemaphoreA
// makes them. Waits measure time on the monotonic clock.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

namespace plat {
namespace {

struct CountingSemaphore {
    std::mutex lock;
    std::condition_variable released;
    int32_t count;
    int32_t maximum;
};

}  // namespace

Semaphore CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
    auto* sem = new CountingSemaphore;
    sem->count = initialCount;
    sem->maximum = maximumCount;
    return sem;
}

bool ReleaseSemaphoreObject(Semaphore semaphore, int32_t count) {
    auto* sem = static_cast<CountingSemaphore*>(semaphore);
    if (sem == nullptr || count <= 0) return false;
    // Notified under the lock: a waiter that wakes may close the semaphore at
    // once, and the releaser must not touch it after unlocking.
    std::lock_guard<std::mutex> guard(sem->lock);
    if (count > sem->maximum - sem->count) return false;
    sem->count += count;
    if (count == 1) {
        sem->released.notify_one();
    } else {
        sem->released.notify_all();
    }
    return true;
}

WaitResult WaitSemaphoreObject(Semaphore semaphore, uint32_t timeoutMs) {
    auto* sem = static_cast<CountingSemaphore*>(semaphore);
    if (sem == nullptr) return WaitResult::Failed;
    std::unique_lock<std::mutex> guard(sem->lock);
    auto available = [sem] { return sem->count > 0; };
    if (timeoutMs == kInfinite) {
        sem->released.wait(guard, available);
    } else {
        // steady_clock is CLOCK_MONOTONIC: changes of the wall clock do not
        // stretch or cut the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!sem->released.wait_until(guard, deadline, available)) return WaitResult::TimedOut;
    }
    sem->count -= 1;
    return WaitResult::Signaled;
}

void CloseSemaphoreObject(Semaphore semaphore) { delete static_cast<CountingSemaphore*>(semaphore); }

}  // namespace plat
