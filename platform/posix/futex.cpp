#include "platform/posix/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

namespace plat::posix {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel reads the futex word as a plain 32-bit integer");

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadlineNs) {
    timespec deadline{};
    timespec* limit = nullptr;
    if (deadlineNs != kNoDeadline) {
        if (deadlineNs <= MonotonicNs()) return false;
        deadline.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
        deadline.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
        limit = &deadline;
    }
    // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, so a wait
    // that wakes early and sleeps again keeps its deadline.
    long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                      limit, nullptr, FUTEX_BITSET_MATCH_ANY);
    return rc == 0 || errno != ETIMEDOUT;
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr, 0);
}

bool PollingHelps() {
    static const bool helps = std::thread::hardware_concurrency() != 1;
    return helps;
}

}  // namespace plat::posix
