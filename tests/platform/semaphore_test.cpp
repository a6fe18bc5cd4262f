// Counting semaphores: the maximum, timed waits and wake-ups by release.
#include <gtest/gtest.h>

#include <thread>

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
    EXPECT_TRUE(plat::ReleaseSemaphoreObject(sem, 1));   // now exactly 3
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
