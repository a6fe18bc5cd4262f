// The millisecond tick count, sleeping, yielding and local time.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/testing.h"

namespace plat {
namespace {

// Added to the monotonic milliseconds; only tests change it.
std::atomic<uint32_t> g_tickOffset{0};

uint32_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic: the truncation to 32 bits is the wrap of GetTickCount.
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t TickCount() { return MonotonicMs() + g_tickOffset.load(std::memory_order_relaxed); }

uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void SleepMs(uint32_t ms) {
    timespec rest{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {}
}

void YieldThread() { sched_yield(); }

size_t FormatLocalTime(const char* format, char* out, size_t outSize) {
    if (format == nullptr || out == nullptr || outSize == 0) return 0;
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        out[0] = '\0';
        return 0;
    }
    size_t length = strftime(out, outSize, format, &local);
    if (length == 0) out[0] = '\0';  // too long for out: strftime leaves it undefined
    return length;
}

void posix::SetTickCountForTesting(uint32_t now) { g_tickOffset.store(now - MonotonicMs(), std::memory_order_relaxed); }

void posix::ResetTickCountForTesting() { g_tickOffset.store(0, std::memory_order_relaxed); }

}  // namespace plat
