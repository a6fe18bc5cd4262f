// The tick count, sleeping, yielding and local time over the Win32 calls.
#include <windows.h>

#include <ctime>

#include "platform/platform.h"

namespace plat {

uint32_t TickCount() { return GetTickCount(); }

uint64_t MonotonicMicroseconds() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

void SleepMs(uint32_t ms) { Sleep(ms); }

void YieldThread() { Sleep(0); }

size_t FormatLocalTime(const char* format, char* out, size_t outSize) {
    if (format == nullptr || out == nullptr || outSize == 0) return 0;
    time_t now = time(nullptr);
    // msvcrt's localtime keeps its result per thread.
    const tm* local = localtime(&now);
    size_t length = local != nullptr ? strftime(out, outSize, format, local) : 0;
    if (length == 0) out[0] = '\0';
    return length;
}

}  // namespace plat
