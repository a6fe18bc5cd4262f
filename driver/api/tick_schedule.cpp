#include "driver/api/tick_schedule.h"

#include <atomic>

#include "driver/requests/tick_period.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kTickPeriodUs = uint64_t{kTickPeriodMs} * 1000u;

std::atomic<TickClock> Clock{nullptr};

uint64_t NowUs() {
    TickClock clock = Clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : plat::MonotonicMicroseconds();
}

}  // namespace

void SetTickClock(TickClock clock) { Clock.store(clock, std::memory_order_release); }

void StartTickSchedule(TickSchedule& schedule) { schedule.lastTickUs = NowUs(); }

bool TakeDueTick(TickSchedule& schedule) {
    uint64_t now = NowUs();
    // A clock that went back (only a test swaps clocks) starts the period afresh.
    if (now < schedule.lastTickUs) schedule.lastTickUs = now;
    if (now - schedule.lastTickUs < kTickPeriodUs) return false;
    schedule.lastTickUs = now;
    return true;
}

uint32_t MsUntilTickDue(const TickSchedule& schedule) {
    uint64_t now = NowUs();
    uint64_t elapsed = now > schedule.lastTickUs ? now - schedule.lastTickUs : 0;
    if (elapsed >= kTickPeriodUs) return 0;
    return static_cast<uint32_t>((kTickPeriodUs - elapsed + 999u) / 1000u);
}
