#include "j2534/serial/stamp_clock.h"

#include "j2534/serial/slcan_line.h"

namespace qsim {

namespace {

constexpr uint64_t kUsPerMs = 1000;

}  // namespace

uint64_t StampClock::HostTimeOf(uint32_t stampMs, uint64_t hostUs) {
    constexpr uint64_t wrap = slcan::kTimestampWrapMs;
    stampMs %= slcan::kTimestampWrapMs;
    if (!tied_) {
        tied_ = true;
        lastTimeUs_ = hostUs;
    } else {
        uint64_t stepMs = (stampMs + wrap - lastStampMs_) % wrap;
        // Whole minutes of silence are seen on the host clock only.
        uint64_t hostStepMs = hostUs > lastHostUs_ ? (hostUs - lastHostUs_) / kUsPerMs : 0;
        if (hostStepMs > stepMs + wrap / 2) stepMs += (hostStepMs - stepMs + wrap / 2) / wrap * wrap;
        uint64_t timeUs = lastTimeUs_ + stepMs * kUsPerMs;
        // A frame is stamped before it is read, and not long before.
        if (timeUs > hostUs || timeUs + kStampMaxLagUs < hostUs) timeUs = hostUs;
        lastTimeUs_ = timeUs > lastTimeUs_ ? timeUs : lastTimeUs_;
    }
    lastStampMs_ = stampMs;
    lastHostUs_ = hostUs;
    return lastTimeUs_;
}

}  // namespace qsim
