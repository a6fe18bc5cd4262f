// What the rows read from /proc: resident memory of the process and the CPU
// time of one thread.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// Resident set of the process in bytes (/proc/self/statm).
uint64_t ResidentBytes();

// The thread ids of the process (/proc/self/task).
std::vector<int> ThreadIds();

// CPU time a thread has used, in nanoseconds: from /proc/self/task/<tid>/
// schedstat (nanoseconds), else utime + stime of .../stat (clock ticks, too
// coarse for a share of half a percent over a short round).
uint64_t ThreadCpuNs(int tid);

// CPU time the whole process has used, in nanoseconds (every thread's,
// QuarlexSim's and the application's included).
uint64_t ProcessCpuNs();

// The one thread of `after` that is not in `before`, or -1.
int NewThread(const std::vector<int>& before, const std::vector<int>& after);

// Steady clock in nanoseconds.
uint64_t NowNs();

}  // namespace bench
