// Adapter time taken on a client's behalf. A library behind USB answers
// each call in 0.1 to 2 ms, and the worker waits inside the call; requests
// that a client repeats as fast as it likes (a read of an empty queue, a
// status query, a blocking send's cycle) would otherwise keep the worker in
// the adapter and leave every other client's request waiting behind them.
//
// A paced call is made only when the last one of its kind ended at least
// kPacedGapFactor times its own duration ago (at most a tick period); the
// caller answers without it otherwise. The adapter time of such calls is
// then at most 1 / (kPacedGapFactor + 1) of the worker's, and a call that is
// held back is due again within that gap. Worker thread only.
#pragma once

#include <cstdint>

#include "driver/requests/tick_period.h"

// The gap after a paced call, in multiples of its duration.
constexpr uint64_t kPacedGapFactor = 4;
// The longest gap, whatever the call took: the tick polls every channel at
// this cadence anyway, and a call the system held up (a preempted worker)
// would otherwise look long.
constexpr uint64_t kLongestPacedGapUs = uint64_t{kTickPeriodMs} * 1000u;

// One kind of paced call: when the last one ended and what it took
// (microseconds of the pacing clock), and the gap it asks for in multiples
// of that. A fresh record is due at once.
struct CallPacer {
    uint64_t LastEndUs = 0;
    uint64_t LastCostUs = 0;
    uint64_t GapFactor = kPacedGapFactor;
};

// The pacing clock: monotonic microseconds.
uint64_t PacingNowUs();
// Test seam: the pacing reads this clock instead of the platform's
// (nullptr: the platform's again).
using PacingClock = uint64_t (*)();
void SetPacingClock(PacingClock clock);

// True when the call may be made now.
bool PacedCallDue(const CallPacer& pacer);
// Notes a call that ran from startUs to endUs.
void RecordPacedCall(CallPacer& pacer, uint64_t startUs, uint64_t endUs);
// The gap that the last call asks for before the next one (microseconds).
uint64_t PacedGapUs(const CallPacer& pacer);
