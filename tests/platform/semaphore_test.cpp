// Counting semaphores: the maximum, timed waits and wake-ups by release,
// of a waiter that polls and of one that sleeps, with no wake-up lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/bounded_wait.h"

namespace {

TEST(Semaphores, CreationChecksItsCounts) {
    EXPECT_EQ(plat::CreateSemaphoreObject(3, 2), nullptr);   // initial above maximum
    EXPECT_EQ(plat::CreateSemaphoreObject(0, 0), nullptr);   // no room at all
    EXPECT_EQ(plat::CreateSemaphoreObject(-1, 2), nullptr);  // negative count
    plat::Semaphore sem = plat::CreateSemaphoreObject(2, 2);
    ASSERT_NE(sem, nullptr);
    plat::CloseSemaphoreObject(sem);
}

TEST(Semaphores, ReleaseBeyondTheMaximumFailsAndChangesNothing) {
    plat::Semaphore sem = plat::CreateSemaphoreObject(0, 3);
    ASSERT_NE(sem, nullptr);
    EXPECT_TRUE(plat::ReleaseSemaphoreObject(sem, 2));
    EXPECT_FALSE(plat::ReleaseSemaphoreObject(sem, 2));  // 2 + 2 > 3
    EXPECT_FALSE(plat::ReleaseSemaphoreObject(sem, 0));
    EXPECT_TRUE(plat::ReleaseSemaphoreObject(sem, 1));  // now exactly 3
    EXPECT_FALSE(plat::ReleaseSemaphoreObject(sem, 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plat::WaitSemaphoreObject(sem, 0), plat::WaitResult::Signaled) << i;
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 0), plat::WaitResult::TimedOut);
    plat::CloseSemaphoreObject(sem);
}

TEST(Semaphores, TimedWaitTimesOutWhenNothingIsReleased) {
    plat::Semaphore sem = plat::CreateSemaphoreObject(0, 1);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 30), plat::WaitResult::TimedOut);
    plat::CloseSemaphoreObject(sem);
}

TEST(Semaphores, ReleaseFromAnotherThreadWakesAWaiter) {
    plat::Semaphore sem = plat::CreateSemaphoreObject(0, 1);
    ASSERT_NE(sem, nullptr);
    std::thread releaser([sem] {
        plat::SleepMs(20);
        plat::ReleaseSemaphoreObject(sem, 1);
    });
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 60000), plat::WaitResult::Signaled);
    releaser.join();
    std::thread lateReleaser([sem] {
        plat::SleepMs(20);
        plat::ReleaseSemaphoreObject(sem, 1);
    });
    {
        testsupport::HangGuard guard("a wait without limit on a semaphore another thread releases");
        EXPECT_EQ(plat::WaitSemaphoreObject(sem, plat::kInfinite), plat::WaitResult::Signaled);
    }
    lateReleaser.join();
    plat::CloseSemaphoreObject(sem);
}

// A waiter that closes the semaphore as soon as it wakes, while the releasing
// thread may still be inside the release: a use after free would show here.
TEST(Semaphores, WaiterMayCloseRightAfterWaking) {
    for (int round = 0; round < 200; ++round) {
        plat::Semaphore sem = plat::CreateSemaphoreObject(0, 1);
        ASSERT_NE(sem, nullptr);
        std::thread releaser([sem] { plat::ReleaseSemaphoreObject(sem, 1); });
        ASSERT_EQ(plat::WaitSemaphoreObject(sem, 60000), plat::WaitResult::Signaled);
        plat::CloseSemaphoreObject(sem);
        releaser.join();
    }
}

TEST(Semaphores, NullSemaphoreFails) {
    EXPECT_EQ(plat::WaitSemaphoreObject(nullptr, 0), plat::WaitResult::Failed);
    EXPECT_FALSE(plat::ReleaseSemaphoreObject(nullptr, 1));
}

}  // namespace

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kHangMs = 20000;

// A timed wait ends timed out once its time has passed, never before.
TEST(Semaphores, TimedWaitLastsItsTimeAndNoLonger) {
    plat::Semaphore sem = plat::CreateSemaphoreObject(0, 1);
    ASSERT_NE(sem, nullptr);
    for (uint32_t timeoutMs : {1u, 40u}) {
        SteadyClock::time_point start = SteadyClock::now();
        EXPECT_EQ(plat::WaitSemaphoreObject(sem, timeoutMs), plat::WaitResult::TimedOut) << timeoutMs;
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
#ifdef _WIN32
        // Windows may end a wait up to one clock interrupt early.
        EXPECT_GE(took.count() + 16, static_cast<long long>(timeoutMs));
#else
        EXPECT_GE(took.count(), static_cast<long long>(timeoutMs));
#endif
        EXPECT_LT(took.count(), kHangMs) << "a timed wait did not end";
    }
    plat::CloseSemaphoreObject(sem);
}

// Waiters that have long stopped polling and sleep are all woken by one
// release of as many units, and each takes one.
TEST(Semaphores, ReleaseWakesEverySleeperItHasUnitsFor) {
    constexpr int kWaiters = 4;
    plat::Semaphore sem = plat::CreateSemaphoreObject(0, kWaiters);
    plat::Semaphore started = plat::CreateSemaphoreObject(0, kWaiters);
    ASSERT_NE(sem, nullptr);
    ASSERT_NE(started, nullptr);
    std::atomic<int> signaled{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            plat::ReleaseSemaphoreObject(started, 1);
            if (plat::WaitSemaphoreObject(sem, kHangMs) == plat::WaitResult::Signaled) ++signaled;
        });
    }
    for (int i = 0; i < kWaiters; ++i)
        ASSERT_EQ(plat::WaitSemaphoreObject(started, kHangMs), plat::WaitResult::Signaled);
    plat::SleepMs(50);  // far beyond any poll before sleeping
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(sem, kWaiters));
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(signaled.load(), kWaiters);
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 0), plat::WaitResult::TimedOut);  // every unit was taken once
    plat::CloseSemaphoreObject(sem);
    plat::CloseSemaphoreObject(started);
}

// Two threads hand a token back and forth through two semaphores, with
// pauses of varying length, so that each wait sometimes finds the unit at
// once, sometimes while it polls and sometimes asleep. A lost wake-up would
// leave a wait to run into its limit.
TEST(Semaphores, PingPongLosesNoWakeUp) {
    constexpr int kRounds = 3000;
    plat::Semaphore ping = plat::CreateSemaphoreObject(0, 1);
    plat::Semaphore pong = plat::CreateSemaphoreObject(0, 1);
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(pong, nullptr);
    std::atomic<int> answered{0};
    std::thread partner([&] {
        for (int round = 0; round < kRounds; ++round) {
            if (plat::WaitSemaphoreObject(ping, kHangMs) != plat::WaitResult::Signaled) return;
            if (round % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(round % 300));
            if (!plat::ReleaseSemaphoreObject(pong, 1)) return;
            ++answered;
        }
    });
    int lost = 0;
    for (int round = 0; round < kRounds && lost == 0; ++round) {
        if (round % 11 == 5) std::this_thread::sleep_for(std::chrono::microseconds(round % 200));
        ASSERT_TRUE(plat::ReleaseSemaphoreObject(ping, 1)) << "round " << round;
        if (plat::WaitSemaphoreObject(pong, kHangMs) != plat::WaitResult::Signaled) lost = round + 1;
    }
    partner.join();
    EXPECT_EQ(lost, 0) << "the answer of a round never came";
    EXPECT_EQ(answered.load(), kRounds);
    plat::CloseSemaphoreObject(ping);
    plat::CloseSemaphoreObject(pong);
}

// Takers and releasers race on one small semaphore: every unit released is
// taken exactly once.
TEST(Semaphores, UnitsAreNeitherLostNorDoubledUnderContention) {
    constexpr int kThreads = 4;
    constexpr int kUnitsEach = 2000;
    constexpr int32_t kMaximum = 3;
    plat::Semaphore sem = plat::CreateSemaphoreObject(0, kMaximum);
    ASSERT_NE(sem, nullptr);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kUnitsEach; ++i)
                if (plat::WaitSemaphoreObject(sem, kHangMs) == plat::WaitResult::Signaled) ++taken;
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kUnitsEach; ++i) {
                // A full semaphore refuses; the unit is offered again.
                while (!plat::ReleaseSemaphoreObject(sem, 1)) plat::YieldThread();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(taken.load(), kThreads * kUnitsEach);
    EXPECT_EQ(plat::WaitSemaphoreObject(sem, 0), plat::WaitResult::TimedOut);
    plat::CloseSemaphoreObject(sem);
}

}  // namespace
