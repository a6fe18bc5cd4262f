// Thread message queues under many posters: arrival order is kept, within
// one poster and between posters whose posts follow one another; no post
// is lost or left asleep in the queue; a full queue refuses posts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint32_t kHangMs = 20000;
constexpr uint32_t kMsgItem = plat::kUserMessageBase + 1;
constexpr uint32_t kMsgStop = plat::kUserMessageBase + 2;

// A receiving thread with a queue, started and stopped by the test.
class Receiver {
  public:
    explicit Receiver(plat::ThreadEntry entry, void* param) { thread_ = plat::CreateWorkerThread(entry, param, &id_); }
    ~Receiver() {
        if (thread_ == nullptr) return;
        plat::PostToThread(id_, kMsgStop, 0, 0);
        EXPECT_TRUE(plat::WaitForThread(thread_, kHangMs)) << "the receiver did not end";
        plat::CloseThreadHandle(thread_);
    }
    bool Started() const { return thread_ != nullptr; }
    uint32_t Id() const { return id_; }
    plat::ThreadHandle Handle() const { return thread_; }

  private:
    plat::ThreadHandle thread_ = nullptr;
    uint32_t id_ = 0;
};

// What a receiver saw: per poster (wParam) the next number (lParam) it
// expects, and whether every number came in order.
struct OrderCheck {
    static constexpr int kPosters = 8;
    plat::Semaphore ready = plat::CreateSemaphoreObject(0, 1);
    uint32_t next[kPosters] = {};
    uint32_t outOfOrder = 0;
    uint32_t received = 0;
    ~OrderCheck() { plat::CloseSemaphoreObject(ready); }

    static uint32_t Main(void* param) {
        auto* check = static_cast<OrderCheck*>(param);
        plat::EnsureMessageQueue();
        plat::ReleaseSemaphoreObject(check->ready, 1);
        plat::ThreadMessage msg{};
        while (plat::GetThreadMessage(&msg) == 1 && msg.message != kMsgStop) {
            if (msg.message != kMsgItem || msg.wParam >= kPosters) continue;
            if (msg.lParam != check->next[msg.wParam]) ++check->outOfOrder;
            check->next[msg.wParam] = static_cast<uint32_t>(msg.lParam) + 1;
            ++check->received;
        }
        return 0;
    }
};

// Eight threads post at once, each its own numbers in sequence: each
// poster's messages arrive complete and in the order it posted them.
TEST(MessageOrder, ManyPostersEachKeepTheirOrder) {
    constexpr uint32_t kEach = 3000;
    OrderCheck check;
    {
        Receiver receiver(&OrderCheck::Main, &check);
        ASSERT_TRUE(receiver.Started());
        ASSERT_EQ(plat::WaitSemaphoreObject(check.ready, kHangMs), plat::WaitResult::Signaled);
        std::vector<std::thread> posters;
        for (uintptr_t p = 0; p < OrderCheck::kPosters; ++p) {
            posters.emplace_back([&, p] {
                for (uint32_t n = 0; n < kEach; ++n) {
                    // A full queue refuses; the same number is posted again.
                    while (!plat::PostToThread(receiver.Id(), kMsgItem, p, n)) plat::YieldThread();
                }
            });
        }
        for (std::thread& poster : posters) poster.join();
    }  // the stop message comes after every item
    EXPECT_EQ(check.outOfOrder, 0u);
    EXPECT_EQ(check.received, OrderCheck::kPosters * kEach);
    for (uint32_t next : check.next) EXPECT_EQ(next, kEach);
}

// Two posters take turns, each posting only after the other's post has
// returned: the receiver sees one sequence, in the order of the turns.
TEST(MessageOrder, PostsThatFollowOneAnotherArriveInThatOrder) {
    constexpr uint32_t kTurns = 4000;
    OrderCheck check;
    Receiver receiver(&OrderCheck::Main, &check);
    ASSERT_TRUE(receiver.Started());
    ASSERT_EQ(plat::WaitSemaphoreObject(check.ready, kHangMs), plat::WaitResult::Signaled);
    plat::Semaphore turn[2] = {plat::CreateSemaphoreObject(1, 1), plat::CreateSemaphoreObject(0, 1)};
    std::atomic<uint32_t> failed{0};
    std::vector<std::thread> posters;
    for (int side = 0; side < 2; ++side) {
        posters.emplace_back([&, side] {
            for (uint32_t n = static_cast<uint32_t>(side); n < kTurns; n += 2) {
                if (plat::WaitSemaphoreObject(turn[side], kHangMs) != plat::WaitResult::Signaled ||
                    !plat::PostToThread(receiver.Id(), kMsgItem, 0, n)) {
                    ++failed;
                    return;
                }
                plat::ReleaseSemaphoreObject(turn[1 - side], 1);
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    ASSERT_EQ(failed.load(), 0u);
    plat::PostToThread(receiver.Id(), kMsgStop, 0, 0);
    ASSERT_TRUE(plat::WaitForThread(receiver.Handle(), kHangMs));
    EXPECT_EQ(check.outOfOrder, 0u);
    EXPECT_EQ(check.received, kTurns);
    for (plat::Semaphore sem : turn) plat::CloseSemaphoreObject(sem);
}

// Answers every item by releasing the semaphore it carries.
uint32_t Echo(void* param) {
    plat::EnsureMessageQueue();
    plat::ReleaseSemaphoreObject(static_cast<plat::Semaphore>(param), 1);
    plat::ThreadMessage msg{};
    while (plat::GetThreadMessage(&msg) == 1 && msg.message != kMsgStop) {
        if (msg.message == kMsgItem) plat::ReleaseSemaphoreObject(reinterpret_cast<plat::Semaphore>(msg.lParam), 1);
    }
    return 0;
}

// Round trips through the queue with pauses of varying length between
// them, so that the receiver finds a post at once, while it polls, and
// asleep. A post that left the receiver asleep would run a wait into its
// limit. Each round uses a semaphore of its own, closed as soon as it is
// answered, as the driver's calls do.
TEST(MessageOrder, RoundTripsWithPausesLoseNoWakeUp) {
    constexpr int kRounds = 3000;
    plat::Semaphore ready = plat::CreateSemaphoreObject(0, 1);
    ASSERT_NE(ready, nullptr);
    Receiver receiver(&Echo, ready);
    ASSERT_TRUE(receiver.Started());
    ASSERT_EQ(plat::WaitSemaphoreObject(ready, kHangMs), plat::WaitResult::Signaled);
    int lost = 0;
    for (int round = 0; round < kRounds && lost == 0; ++round) {
        if (round % 5 == 2) std::this_thread::sleep_for(std::chrono::microseconds((round * 37) % 400));
        plat::Semaphore answer = plat::CreateSemaphoreObject(0, 1);
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE(plat::PostToThread(receiver.Id(), kMsgItem, 0, reinterpret_cast<uintptr_t>(answer)));
        if (plat::WaitSemaphoreObject(answer, kHangMs) != plat::WaitResult::Signaled) lost = round + 1;
        plat::CloseSemaphoreObject(answer);
    }
    EXPECT_EQ(lost, 0) << "the answer of a round never came";
    plat::CloseSemaphoreObject(ready);
}

#ifndef _WIN32
// As Windows does, a queue that holds 10000 messages refuses the next post,
// and takes one again as soon as one has been taken out.
void FillTheQueue() {
    constexpr uint32_t kLimit = 10000;
    plat::EnsureMessageQueue();
    const uint32_t self = plat::CurrentThreadId();
    for (uint32_t i = 0; i < kLimit; ++i) ASSERT_TRUE(plat::PostToThread(self, kMsgItem, i, 0)) << i;
    EXPECT_FALSE(plat::PostToThread(self, kMsgItem, kLimit, 0));
    plat::ThreadMessage msg{};
    ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(plat::PostToThread(self, kMsgItem, kLimit, 0));
    EXPECT_FALSE(plat::PostToThread(self, kMsgItem, kLimit + 1, 0));
    for (uint32_t i = 1; i <= kLimit; ++i) {
        ASSERT_EQ(plat::GetThreadMessage(&msg), 1);
        ASSERT_EQ(msg.wParam, i);
    }
}

TEST(MessageOrder, AFullQueueRefusesPostsUntilOneIsTaken) {
    uint32_t id = 0;
    plat::ThreadHandle thread = plat::CreateWorkerThread(
        [](void*) -> uint32_t {
            FillTheQueue();
            return 0;
        },
        nullptr, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(plat::WaitForThread(thread, kHangMs));
    plat::CloseThreadHandle(thread);
}
#endif

}  // namespace
