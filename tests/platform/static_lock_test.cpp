// Static locks and the threads runtime's once: each keeps out every other
// thread while it is held or running, with no construction needed.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 20000;

plat::StaticLock Lock;  // a zero word, as the library's locks are
long Counter = 0;       // guarded by Lock; += is no atomic step

TEST(StaticLock, KeepsOutEveryOtherThreadWhileHeld) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                plat::StaticLockHold hold(Lock);
                long seen = Counter;
                if (i % 64 == 0) std::this_thread::yield();  // others pile up on the lock
                Counter = seen + 1;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Counter, long{kThreads} * kRounds);
}

std::atomic<int> Runs{0};
std::atomic<bool> Inside{false};
void CountRun() {
    Inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the others arrive meanwhile
    Runs.fetch_add(1);
    Inside = false;
}

// Under Windows this is the platform's own pthread_once (the link wraps it).
TEST(RunOnce, RunsTheRoutineOnceAndCallersReturnAfterIt) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    std::atomic<int> returnedEarly{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            EXPECT_EQ(pthread_once(&once, CountRun), 0);
            if (Inside.load() || Runs.load() != 1) returnedEarly.fetch_add(1);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(pthread_once(&once, CountRun), 0);
    EXPECT_EQ(Runs.load(), 1);
    EXPECT_EQ(returnedEarly.load(), 0) << "a caller returned before the routine had run";
}

}  // namespace
