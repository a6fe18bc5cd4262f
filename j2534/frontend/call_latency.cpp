// The time every PassThru call takes before it does its work, to model an
// adapter behind USB, whose library spends 0.2 to 1 ms on a call where
// QuarlexSim answers in a fraction of a microsecond.
#include <atomic>

#include "j2534/os.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

// Read by every call without the vehicle lock.
std::atomic<uint32_t> g_callLatencyUs{0};

}  // namespace

void SetCallLatencyUs(uint32_t microseconds) { g_callLatencyUs.store(microseconds, std::memory_order_relaxed); }

uint32_t CallLatencyUs() { return g_callLatencyUs.load(std::memory_order_relaxed); }

void WaitCallLatency() {
    uint32_t us = CallLatencyUs();
    // The calling thread sleeps, as it would while its request crosses the
    // bus: the time costs it (almost) no CPU, and other threads' calls go on.
    // Not std::this_thread::sleep_for: on Windows it sleeps in whole
    // milliseconds, rounded down, so that 0.5 ms took no time at all.
    if (us != 0) os::SleepUs(us);
}

}  // namespace qsim
