// The period of the worker's tick, for every subsystem. The J1939 timers add
// it per tick instead of reading a clock; the receive side uses it to tell an
// overdue poll.
#pragma once

#include <cstdint>

constexpr uint32_t kTickPeriodMs = 31;
