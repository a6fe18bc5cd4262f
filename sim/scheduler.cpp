// The scheduler thread: runs timed work (periodic messages, delayed injections,
// replays, ISO 15765 pacing and time-outs) under the vehicle lock when it is due.
#include <chrono>
#include <thread>

#include "sim/sim_core.h"

namespace qsim {

void Schedule(uint64_t dueUs, std::function<void()> run) {
    Vehicle& v = V();
    bool earliest = v.tasks.empty() || dueUs < v.tasks.begin()->first;
    v.tasks.emplace(dueUs, Task{std::move(run)});
    if (earliest)
        v.schedulerWake.notify_one();
}

static void SchedulerLoop() {
    Vehicle& v = V();
    std::unique_lock<std::mutex> hold(v.lock);
    for (;;) {
        uint64_t now = NowUs();
        while (!v.tasks.empty() && v.tasks.begin()->first <= now) {
            Task task = std::move(v.tasks.begin()->second);
            v.tasks.erase(v.tasks.begin());
            task.run();
        }
        if (v.tasks.empty()) {
            v.schedulerWake.wait_for(hold, std::chrono::milliseconds(200));
        } else {
            uint64_t wait = v.tasks.begin()->first - now;
            v.schedulerWake.wait_for(hold, std::chrono::microseconds(wait));
        }
    }
}

void StartScheduler() {
    std::thread(SchedulerLoop).detach();
}

} // namespace qsim
