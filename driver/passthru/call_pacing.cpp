#include "driver/passthru/call_pacing.h"

#include <algorithm>
#include <atomic>

#include "platform/platform.h"

namespace {

std::atomic<PacingClock> Clock{nullptr};

}  // namespace

uint64_t PacingNowUs() {
    PacingClock clock = Clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : plat::MonotonicMicroseconds();
}

void SetPacingClock(PacingClock clock) { Clock.store(clock, std::memory_order_release); }

uint64_t PacedGapUs(const CallPacer& pacer) { return std::min(pacer.LastCostUs * pacer.GapFactor, kLongestPacedGapUs); }

bool PacedCallDue(const CallPacer& pacer) {
    uint64_t now = PacingNowUs();
    // A clock that went back (only a test swaps clocks) counts as a gap passed.
    return now < pacer.LastEndUs || now - pacer.LastEndUs >= PacedGapUs(pacer);
}

void RecordPacedCall(CallPacer& pacer, uint64_t startUs, uint64_t endUs) {
    pacer.LastEndUs = endUs;
    pacer.LastCostUs = endUs > startUs ? endUs - startUs : 0;
}
