// The adapter's time stamps (Z1: milliseconds that wrap at 60000) on the
// host's monotonic clock, in microseconds, so that J2534 time stamps keep
// counting across the wrap.
//
// The first stamped frame ties the adapter's clock to the host time at which
// it was read; later stamps advance from there by their distance to the
// previous one, modulo the wrap. A silence longer than the wrap is told by
// the host clock (the whole minutes that passed are added). A stamp can never
// be later than the reading of its frame, nor far earlier than it: the tie is
// moved when the adapter's clock runs fast, runs slow or was reset, so the
// times stay in order and near the host's.
#pragma once

#include <cstdint>

namespace qsim {

// How far a frame's stamped time may lie behind its reading before the
// adapter's clock counts as wrong (frames wait in the adapter and the USB
// link for milliseconds, not seconds).
constexpr uint64_t kStampMaxLagUs = 1000000;

class StampClock {
  public:
    // The host time (µs) of a frame stamped stampMs (0..59999) and read at hostUs.
    uint64_t HostTimeOf(uint32_t stampMs, uint64_t hostUs);
    void Reset() { *this = StampClock{}; }

  private:
    bool tied_ = false;
    uint64_t lastTimeUs_ = 0;  // the host time given to the previous stamp
    uint32_t lastStampMs_ = 0;
    uint64_t lastHostUs_ = 0;  // when the previous stamped frame was read
};

}  // namespace qsim
