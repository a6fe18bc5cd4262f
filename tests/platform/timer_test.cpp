// Thread timers: their message is made only when the queue is empty and the
// timer is due, never piles up, and is dispatched to the timer's callback.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"

namespace {

constexpr uint32_t kMsgItem = plat::kUserMessageBase + 1;

thread_local uintptr_t t_calledTimerId = 0;
thread_local int t_calls = 0;

void RecordTimerCall(uintptr_t window, uint32_t message, uintptr_t timerId, uint32_t time) {
    if (message == plat::kTimerMessage) t_calledTimerId = timerId;
    ++t_calls;
}

// Each test runs on a worker thread of its own, so that the timers and the
// queue start empty; the body runs there and reports through gtest.
template <void (*Body)()>
void RunOnWorker() {
    uint32_t id = 0;
    plat::ThreadHandle thread = plat::CreateWorkerThread(
        [](void*) -> uint32_t {
            Body();
            return 0;
        },
        nullptr, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(plat::WaitForThread(thread, 60000));
    plat::CloseThreadHandle(thread);
}

// A worker has its queue from the start.
void TimerOnAWorker() {
    uintptr_t timer = plat::StartThreadTimer(10, RecordTimerCall);
    EXPECT_NE(timer, 0u);
    EXPECT_TRUE(plat::StopThreadTimer(timer));
    EXPECT_FALSE(plat::StopThreadTimer(timer));
}

TEST(ThreadTimers, StartNeedsAQueueAndStopKnowsItsTimers) {
#ifndef _WIN32
    // Windows gives a thread a queue on SetTimer; the POSIX half refuses a
    // thread that has none (one the platform did not create).
    std::thread([] { EXPECT_EQ(plat::StartThreadTimer(10, RecordTimerCall), 0u); }).join();
#endif
    RunOnWorker<TimerOnAWorker>();
}

void TimerMessageOnlyWhenQueueEmpty() {
    plat::EnsureMessageQueue();
    constexpr uint32_t kPeriodMs = 20;
    uintptr_t timer = plat::StartThreadTimer(kPeriodMs, RecordTimerCall);
    ASSERT_NE(timer, 0u);
    const uint32_t self = plat::CurrentThreadId();
    for (uintptr_t i = 0; i < 5; ++i) ASSERT_TRUE(plat::PostToThread(self, kMsgItem, i, 0));
    // Ten periods pass: the timer is long due, yet the posted messages come first.
    plat::SleepMs(kPeriodMs * 10);
    plat::ThreadMessage msg{};
    for (uintptr_t i = 0; i < 5; ++i) {
        ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
        EXPECT_EQ(msg.message, kMsgItem);
        EXPECT_EQ(msg.wParam, i);
    }
    // The queue is empty: now the one timer message.
    ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
    ASSERT_EQ(msg.message, plat::kTimerMessage);
    EXPECT_EQ(msg.wParam, timer);
    // The missed periods left nothing behind: a message posted now is next.
    ASSERT_TRUE(plat::PostToThread(self, kMsgItem, 99, 0));
    ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
    EXPECT_EQ(msg.message, kMsgItem);
    EXPECT_EQ(msg.wParam, 99u);
    plat::StopThreadTimer(timer);
}

TEST(ThreadTimers, TimerMessageComesOnlyWhenTheQueueIsEmptyAndNeverPilesUp) {
    RunOnWorker<TimerMessageOnlyWhenQueueEmpty>();
}

void TimerDispatchCallsCallback() {
    plat::EnsureMessageQueue();
    uintptr_t timer = plat::StartThreadTimer(15, RecordTimerCall);
    ASSERT_NE(timer, 0u);
    plat::ThreadMessage msg{};
    // The thread waits for the timer when nothing else arrives.
    ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
    ASSERT_EQ(msg.message, plat::kTimerMessage);
    t_calls = 0;
    plat::DispatchThreadMessage(&msg);
    EXPECT_EQ(t_calls, 1);
    EXPECT_EQ(t_calledTimerId, timer);

    // Other messages dispatch to nothing.
    ASSERT_TRUE(plat::PostToThread(plat::CurrentThreadId(), kMsgItem, 1, 2));
    ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
    ASSERT_EQ(msg.message, kMsgItem);
    plat::DispatchThreadMessage(&msg);
    EXPECT_EQ(t_calls, 1);
    plat::StopThreadTimer(timer);
}

TEST(ThreadTimers, DispatchCallsTheTimersCallbackAndNothingForOtherMessages) {
    RunOnWorker<TimerDispatchCallsCallback>();
}

void TwoTimersBothFire() {
    plat::EnsureMessageQueue();
    uintptr_t fast = plat::StartThreadTimer(10, RecordTimerCall);
    uintptr_t slow = plat::StartThreadTimer(40, RecordTimerCall);
    ASSERT_NE(fast, 0u);
    ASSERT_NE(slow, 0u);
    ASSERT_NE(fast, slow);
    bool sawFast = false;
    bool sawSlow = false;
    plat::ThreadMessage msg{};
    for (int i = 0; i < 1000 && !(sawFast && sawSlow); ++i) {
        ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
        ASSERT_EQ(msg.message, plat::kTimerMessage);
        sawFast = sawFast || msg.wParam == fast;
        sawSlow = sawSlow || msg.wParam == slow;
    }
    EXPECT_TRUE(sawFast);
    EXPECT_TRUE(sawSlow);
    plat::StopThreadTimer(fast);
    plat::StopThreadTimer(slow);
}

TEST(ThreadTimers, TwoTimersOfOneThreadBothDeliver) { RunOnWorker<TwoTimersBothFire>(); }

void StartTimerAndLeave() {
    plat::EnsureMessageQueue();
    EXPECT_NE(plat::StartThreadTimer(50, RecordTimerCall), 0u);
}

// Threads that end with their timers running leave no stale timer behind
// that would keep later threads from starting theirs.
TEST(ThreadTimers, TimersOfEndedThreadsDoNotUseUpTimers) {
    for (int i = 0; i < 40; ++i) RunOnWorker<StartTimerAndLeave>();
    RunOnWorker<TimerDispatchCallsCallback>();
}

}  // namespace
