// The simulation clock: microseconds since the last reset.
#include "j2534/os.h"
#include "j2534/sim_core.h"

namespace qsim {

uint64_t NowUs() {
    Vehicle& v = V();
    return v.virtualTime ? v.virtualNowUs : os::MonotonicUs() - v.clockBaseUs;
}

uint32_t Timestamp(uint64_t timeUs) { return uint32_t(timeUs); }

uint64_t WallTimeUs(uint64_t timeUs) { return V().wallBaseUs + timeUs; }

void ResetClock() {
    Vehicle& v = V();
    v.virtualTime = false;
    v.virtualNowUs = 0;
    v.clockBaseUs = os::MonotonicUs();
    v.wallBaseUs = os::WallClockUs();
}

void SetVirtualTime(bool on) {
    Vehicle& v = V();
    if (on == v.virtualTime) return;
    uint64_t now = NowUs();
    v.virtualTime = on;
    v.virtualNowUs = now;
    v.clockBaseUs = os::MonotonicUs() - now;  // real time goes on from where virtual time stood
    v.schedulerWake.notify_one();
}

}  // namespace qsim
