// The scheduler thread: runs timed work (periodic messages, delayed injections,
// replays, ISO 15765 pacing and time-outs, the virtual vehicle's nodes) under the
// vehicle lock when it is due. In virtual time the thread only waits: the work
// runs inside AdvanceTime, on the caller's thread, in the order of its times.
#include <chrono>
#include <thread>

#include "j2534/sim_core.h"

namespace qsim {

void Schedule(uint64_t dueUs, std::function<void()> run) {
    Vehicle& v = V();
    bool earliest = v.tasks.empty() || dueUs < v.tasks.begin()->first;
    v.tasks.emplace(dueUs, Task{std::move(run)});
    if (earliest) v.schedulerWake.notify_one();
}

// Runs one task that is due by limitUs; false when none is.
static bool RunOneDue(uint64_t limitUs) {
    Vehicle& v = V();
    if (v.tasks.empty() || v.tasks.begin()->first > limitUs) return false;
    uint64_t due = v.tasks.begin()->first;
    Task task = std::move(v.tasks.begin()->second);
    v.tasks.erase(v.tasks.begin());
    if (v.virtualTime && due > v.virtualNowUs) v.virtualNowUs = due;
    task.run();
    return true;
}

void AdvanceTime(uint64_t advanceUs) {
    Vehicle& v = V();
    uint64_t target = v.virtualNowUs + advanceUs;
    while (v.virtualTime && RunOneDue(target)) {}
    if (v.virtualTime && v.virtualNowUs < target) v.virtualNowUs = target;
    v.changed.notify_all();
}

static void SchedulerLoop() {
    Vehicle& v = V();
    std::unique_lock<std::mutex> hold(v.lock);
    for (;;) {
        if (v.virtualTime) {
            v.schedulerWake.wait_for(hold, std::chrono::milliseconds(200));
            continue;
        }
        while (!v.virtualTime && RunOneDue(NowUs())) {}
        if (v.virtualTime) continue;
        if (v.tasks.empty()) {
            v.schedulerWake.wait_for(hold, std::chrono::milliseconds(200));
        } else {
            uint64_t wait = v.tasks.begin()->first - NowUs();
            if (v.tasks.begin()->first > NowUs()) v.schedulerWake.wait_for(hold, std::chrono::microseconds(wait));
        }
    }
}

void StartScheduler() { std::thread(SchedulerLoop).detach(); }

}  // namespace qsim
