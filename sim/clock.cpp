// The simulation clock: microseconds since the last reset.
#include "sim/os.h"
#include "sim/sim_core.h"

namespace qsim {

uint64_t NowUs() {
    return os::MonotonicUs() - V().clockBaseUs;
}

uint32_t Timestamp(uint64_t timeUs) {
    return uint32_t(timeUs);
}

uint64_t WallTimeUs(uint64_t timeUs) {
    return V().wallBaseUs + timeUs;
}

void ResetClock() {
    V().clockBaseUs = os::MonotonicUs();
    V().wallBaseUs = os::WallClockUs();
}

} // namespace qsim
