// Thread placement for the hand-off rows. A hand-off between two threads
// costs a few microseconds when the kernel puts them on one CPU and tens of
// microseconds when it wakes a thread on another (more on a virtual machine),
// and it decides that afresh for every thread. Pinning the caller to one CPU
// and the answering thread (the worker, or the bare side's echo thread) to
// another gives both sides of a ratio the same placement.
#pragma once

namespace bench {

struct Placement {
    int callerCpu = -1;
    int answerCpu = -1;
};

// The first two CPUs the process may run on (-1 when there are fewer).
Placement ChoosePlacement();

// Pins a thread of this process (by kernel thread id; 0 = the calling
// thread) to one CPU; false when the kernel refused.
bool PinThread(int tid, int cpu);

// Lets the calling thread run on every CPU of the process again.
void UnpinCallingThread();

}  // namespace bench
