// Counting semaphores with a maximum and timed waits, as CreateSemaphoreA
// makes them, each on one futex word: the count in the low 31 bits and a flag
// that a waiter raises before it sleeps. A release calls into the kernel only
// when that flag is up, and a waiter polls the count for a bounded time
// before it sleeps, so that a hand-off answered within microseconds costs no
// wake-up on either side. Waits measure time on the monotonic clock.
#include <atomic>
#include <climits>

#include "platform/platform.h"
#include "platform/posix/futex.h"

namespace plat {
namespace {

using posix::MonotonicNs;

constexpr uint32_t kSleepers = 0x80000000u;
constexpr uint32_t kCountMask = 0x7FFFFFFFu;
// How long a waiter polls before it sleeps. A worker that answers 16
// polling clients has up to 16 requests ahead of each one, some tens of
// microseconds; a waiter that sleeps before its answer costs the worker a
// wake-up on another CPU (several microseconds on a virtual machine), which
// delays every request behind it. With 16 readers of a saturated channel,
// 30 us left the worker at 33-47% of a core, 50 us at 26%, 100 us at
// 20-22%, 200 us no lower.
constexpr int64_t kSpinBudgetNs = 100'000;
// Looks at the word between two readings of the clock.
constexpr int kLooksPerClockReading = 16;

struct CountingSemaphore {
    std::atomic<uint32_t> word;
    int32_t maximum;
};

CountingSemaphore* From(Semaphore semaphore) { return static_cast<CountingSemaphore*>(semaphore); }

bool TryTake(CountingSemaphore* sem) {
    uint32_t word = sem->word.load(std::memory_order_relaxed);
    while ((word & kCountMask) != 0) {
        if (sem->word.compare_exchange_weak(word, word - 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

// Polls until a unit is taken or the poll's end (or the wait's deadline, if
// sooner) has come.
bool SpinTake(CountingSemaphore* sem, int64_t deadlineNs) {
    if (!posix::PollingHelps()) return false;
    int64_t end = MonotonicNs() + kSpinBudgetNs;
    if (deadlineNs != posix::kNoDeadline && deadlineNs < end) end = deadlineNs;
    for (;;) {
        for (int look = 0; look < kLooksPerClockReading; ++look) {
            if ((sem->word.load(std::memory_order_relaxed) & kCountMask) != 0 && TryTake(sem)) return true;
            posix::CpuRelax();
        }
        if (MonotonicNs() >= end) return false;
    }
}

// Sleeps until a unit is taken or the deadline passes.
bool SleepTake(CountingSemaphore* sem, int64_t deadlineNs) {
    for (;;) {
        uint32_t word = sem->word.load(std::memory_order_relaxed);
        if ((word & kCountMask) != 0) {
            if (TryTake(sem)) return true;
            continue;
        }
        // Raised only while the count is 0: a release changes the word, so
        // the sleep below cannot miss it.
        if ((word & kSleepers) == 0 &&
            !sem->word.compare_exchange_weak(word, word | kSleepers, std::memory_order_relaxed))
            continue;
        if (!posix::FutexWait(&sem->word, word | kSleepers, deadlineNs)) return TryTake(sem);
    }
}

}  // namespace

Semaphore CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
    auto* sem = new CountingSemaphore;
    sem->word.store(static_cast<uint32_t>(initialCount), std::memory_order_relaxed);
    sem->maximum = maximumCount;
    return sem;
}

bool ReleaseSemaphoreObject(Semaphore semaphore, int32_t count) {
    CountingSemaphore* sem = From(semaphore);
    if (sem == nullptr || count <= 0) return false;
    const uint32_t maximum = static_cast<uint32_t>(sem->maximum);
    std::atomic<uint32_t>* word = &sem->word;
    uint32_t old = word->load(std::memory_order_relaxed);
    uint32_t next = 0;
    do {
        uint32_t held = old & kCountMask;
        if (static_cast<uint32_t>(count) > maximum - held) return false;
        // The flag goes down with the release, and every sleeper is woken:
        // none is left that a later release would have to know of. A
        // semaphore of the driver has one waiter as a rule.
        next = held + static_cast<uint32_t>(count);
    } while (!word->compare_exchange_weak(old, next, std::memory_order_release, std::memory_order_relaxed));
    // From here on a waiter may take the count and close the semaphore: only
    // the word's address is used.
    if ((old & kSleepers) != 0) posix::FutexWake(word, INT_MAX);
    return true;
}

WaitResult WaitSemaphoreObject(Semaphore semaphore, uint32_t timeoutMs) {
    CountingSemaphore* sem = From(semaphore);
    if (sem == nullptr) return WaitResult::Failed;
    if (TryTake(sem)) return WaitResult::Signaled;
    if (timeoutMs == 0) return WaitResult::TimedOut;
    int64_t deadline =
        timeoutMs == kInfinite ? posix::kNoDeadline : MonotonicNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
    if (SpinTake(sem, deadline) || SleepTake(sem, deadline)) return WaitResult::Signaled;
    return WaitResult::TimedOut;
}

void CloseSemaphoreObject(Semaphore semaphore) { delete From(semaphore); }

}  // namespace plat
