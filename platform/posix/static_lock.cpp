// Static locks on a futex word: 0 free, 1 held, 2 held with sleepers (the
// three-state lock of Drepper's "Futexes Are Tricky").
#include "platform/platform.h"
#include "platform/posix/futex.h"

namespace plat {
namespace {

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kHeldWithSleepers = 2;

}  // namespace

void LockStatic(StaticLock& lock) {
    uint32_t seen = kFree;
    if (lock.word.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return;
    // Whoever releases now must wake a sleeper: mark the word before sleeping.
    if (seen != kHeldWithSleepers) seen = lock.word.exchange(kHeldWithSleepers, std::memory_order_acquire);
    while (seen != kFree) {
        posix::FutexWait(&lock.word, kHeldWithSleepers, posix::kNoDeadline);
        seen = lock.word.exchange(kHeldWithSleepers, std::memory_order_acquire);
    }
}

void UnlockStatic(StaticLock& lock) {
    if (lock.word.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) posix::FutexWake(&lock.word, 1);
}

}  // namespace plat
