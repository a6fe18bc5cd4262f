// Bounds for the waits of a test: a test that waits for something which never
// comes fails with a message naming what it waited for, instead of hanging
// the suite.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace testsupport {

// Generous against a hang, far above any wait a healthy test needs, also
// under sanitizers and Wine on a loaded two-core machine.
constexpr uint32_t kHangBoundMs = 60000;

// Polls condition every few milliseconds until it holds or boundMs have
// passed; returns the last result. Callers assert on it with a message.
template <class Condition>
bool WaitUntil(Condition condition, uint32_t boundMs = kHangBoundMs) {
    const uint32_t start = plat::TickCount();
    for (int spins = 0; !condition(); ++spins) {
        if (plat::TickCount() - start >= boundMs) return condition();
        // A short wait yields only; a longer one sleeps and leaves the cores to others.
        if (spins < 1000) {
            plat::YieldThread();
        } else {
            plat::SleepMs(1);
        }
    }
    return true;
}

// Guards one blocking step that has no time-out of its own (a join, a wait
// without limit, a blocking read): unless the guard is destroyed within
// boundMs, it prints what was awaited and ends the test program with a
// failure status. A hung step cannot be unwound, so ending the program is
// the only way to fail instead of hanging.
class HangGuard {
  public:
    explicit HangGuard(std::string what, uint32_t boundMs = kHangBoundMs)
        : what_(std::move(what)), watcher_([this, boundMs] { Watch(boundMs); }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        watcher_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

  private:
    void Watch(uint32_t boundMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return done_; })) return;
        std::fprintf(stderr, "FAILED: still waiting after %u ms for %s\n", boundMs, what_.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

// A message id no test posts for anything else.
constexpr uint32_t kQueueEndMessage = plat::kUserMessageBase + 0x3F0;

// Everything posted to the calling thread's queue until now, in order: a
// marker posted behind it ends the take, so this never waits for a message
// that was not posted. The thread must have a queue.
inline std::vector<plat::ThreadMessage> TakePostedMessages() {
    std::vector<plat::ThreadMessage> posted;
    if (!plat::PostToThread(plat::CurrentThreadId(), kQueueEndMessage, 0, 0)) {
        ADD_FAILURE() << "this thread has no message queue to take messages from";
        return posted;
    }
    plat::ThreadMessage msg{};
    while (plat::GetThreadMessage(&msg) == 1 && msg.message != kQueueEndMessage) posted.push_back(msg);
    return posted;
}

}  // namespace testsupport
