// When the worker's tick is due: a tick period after the last tick, on a
// clock fine enough to tell.
//
// The period is counted from the last tick, not kept as a cadence: a tick
// that comes late is never followed by one that comes early, so every tick
// stands for at least the 31 ms the J1939 timers add for it (two ticks
// between broadcast packets are never less than 62 ms), and a worker that
// was held up runs one tick, not a burst to catch up.
#pragma once

#include <cstdint>

// The clock the schedule reads: microseconds, monotonic.
using TickClock = uint64_t (*)();

// Test seam: the schedule reads this clock instead of the platform's
// (nullptr: the platform's again).
void SetTickClock(TickClock clock);

// One worker's schedule. Each worker keeps its own: a worker that a
// start-up or an unload gave up on may still run beside the current one.
struct TickSchedule {
    uint64_t lastTickUs = 0;
};

// Starts the schedule: the first tick falls due one period from now.
void StartTickSchedule(TickSchedule& schedule);
// True when a period has passed since the last tick (or the start); the
// caller then runs the tick, and the period counts afresh from now.
bool TakeDueTick(TickSchedule& schedule);
// Whole milliseconds, rounded up, until the next tick falls due (0 when due).
uint32_t MsUntilTickDue(const TickSchedule& schedule);
