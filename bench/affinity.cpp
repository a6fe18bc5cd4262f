#include "bench/affinity.h"

#include <sched.h>

namespace bench {

namespace {

cpu_set_t gProcessSet;
bool gSaved = false;

const cpu_set_t& ProcessSet() {
    if (!gSaved) {
        CPU_ZERO(&gProcessSet);
        sched_getaffinity(0, sizeof gProcessSet, &gProcessSet);
        gSaved = true;
    }
    return gProcessSet;
}

}  // namespace

Placement ChoosePlacement() {
    Placement placement;
    const cpu_set_t& set = ProcessSet();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        if (placement.callerCpu < 0) {
            placement.callerCpu = cpu;
        } else {
            placement.answerCpu = cpu;
            break;
        }
    }
    return placement;
}

bool PinThread(int tid, int cpu) {
    if (cpu < 0) return false;
    ProcessSet();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(tid, sizeof one, &one) == 0;
}

void UnpinCallingThread() { sched_setaffinity(0, sizeof ProcessSet(), &ProcessSet()); }

}  // namespace bench
