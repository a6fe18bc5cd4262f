// The hand-off between a caller and the worker, with a worker of the test's
// own that can be held back before it takes a message or inside the
// "handler".
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "driver/api/handoff.h"
#include "driver/requests/api_request.h"
#include "platform/platform.h"
#include "support/bounded_wait.h"

namespace {

constexpr uint32_t kTestMessage = plat::kUserMessageBase + 0x50;
constexpr uint32_t kOtherMessage = plat::kUserMessageBase + 0x52;
constexpr uint32_t kStopMessage = plat::kUserMessageBase + 0x51;
constexpr uint32_t kLongWaitMs = 10000;

// A stand-in worker: waits for `take` before each message, claims it, waits
// for `finish` inside the "handler" when asked to, writes 42 into the record
// and 0x5A into its bytes, and releases the caller.
struct TestWorker {
    plat::Semaphore take = plat::CreateSemaphoreObject(0, 1000);
    plat::Semaphore finish = plat::CreateSemaphoreObject(0, 1000);
    std::atomic<bool> holdInHandler{false};
    std::atomic<int> claimed{0};
    std::atomic<int> skipped{0};
    std::atomic<int> finished{0};
    std::atomic<bool> ready{false};
    uint32_t threadId = 0;
    plat::ThreadHandle thread = nullptr;

    static uint32_t Main(void* param) {
        auto* self = static_cast<TestWorker*>(param);
        plat::EnsureMessageQueue();
        self->ready = true;
        for (;;) {
            plat::ThreadMessage msg{};
            if (plat::GetThreadMessage(&msg) <= 0) return 0;
            if (msg.message == kStopMessage) return 1;
            plat::WaitSemaphoreObject(self->take, plat::kInfinite);
            HandOff* handOff = ClaimHandOff(msg.message, msg.lParam);
            if (handOff == nullptr) {
                ++self->skipped;
                continue;
            }
            ++self->claimed;
            if (self->holdInHandler) plat::WaitSemaphoreObject(self->finish, plat::kInfinite);
            HandOffRequest(handOff)->Result = 42;
            std::memset(HandOffBytes(handOff, 0), 0x5A, 8);
            FinishHandOff(handOff);
            ++self->finished;
        }
    }

    void Start() {
        thread = plat::CreateWorkerThread(&TestWorker::Main, this, &threadId);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(testsupport::WaitUntil([this] { return ready.load(); })) << "the test worker never started";
    }
    void Take(int n = 1) { plat::ReleaseSemaphoreObject(take, n); }

    void Stop() {
        Take(1000);
        plat::ReleaseSemaphoreObject(finish, 1000);
        plat::PostToThread(threadId, kStopMessage, 0, 0);
        plat::WaitForThread(thread, kLongWaitMs);
        plat::CloseThreadHandle(thread);
        plat::CloseSemaphoreObject(take);
        plat::CloseSemaphoreObject(finish);
    }
};

template <class Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) plat::SleepMs(5);
    return condition();
}

HandOff* PostedRequest(uint32_t threadId, uint32_t message = kTestMessage) {
    HandOff* h = BeginHandOff();
    if (h == nullptr) return nullptr;
    PlaceRequest(h, ApiRequest{});
    HandOffBytes(h, 8);
    if (!PostHandOff(h, threadId, message)) {
        EndHandOff(h);
        return nullptr;
    }
    return h;
}

TEST(HandOff, AnswerInTimeStandsInTheSlot) {
    TestWorker worker;
    worker.Start();
    worker.Take();
    HandOff* h = PostedRequest(worker.threadId);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(WaitHandOff(h, kLongWaitMs));
    EXPECT_EQ(HandOffRequest(h)->Result, 42);
    EXPECT_EQ(HandOffBytes(h, 8)[7], 0x5A);
    EndHandOff(h);
    EXPECT_TRUE(Eventually([] { return HandOffSlotsInUse() == 0; }));
    worker.Stop();
}

// The caller gives up before the worker takes the message: it withdraws the
// request and frees the slot itself; the worker later skips the message.
TEST(HandOff, UntakenRequestIsWithdrawnAndItsSlotFreedAtOnce) {
    TestWorker worker;
    worker.Start();
    HandOff* h = PostedRequest(worker.threadId);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(WaitHandOff(h, 20));
    EXPECT_EQ(HandOffSlotsInUse(), 0) << "nothing waits for a worker that never comes";
    worker.Take();
    EXPECT_TRUE(Eventually([&] { return worker.skipped == 1; }));
    EXPECT_EQ(worker.claimed.load(), 0);
    worker.Stop();
}

// The worker is inside the handler when the wait runs out: the caller leaves
// at its limit, and the worker, last one out, frees the slot when done.
TEST(HandOff, CallerLeavesAtItsLimitWhileTheHandlerRuns) {
    TestWorker worker;
    worker.Start();
    worker.holdInHandler = true;
    worker.Take();
    HandOff* h = PostedRequest(worker.threadId);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(Eventually([&] { return worker.claimed == 1; }));
    EXPECT_FALSE(WaitHandOff(h, 20));
    EXPECT_EQ(HandOffSlotsInUse(), 1) << "the worker still holds it";
    plat::ReleaseSemaphoreObject(worker.finish, 1);
    EXPECT_TRUE(Eventually([&] { return worker.finished == 1; }));
    EXPECT_TRUE(Eventually([] { return HandOffSlotsInUse() == 0; }));
    worker.Stop();
}

// Requests queued behind a worker that never reaches them (as behind an exit
// message) give their slots back: far more of them than the table holds.
TEST(HandOff, WithdrawnRequestsNeverExhaustTheTable) {
    TestWorker worker;
    worker.Start();
    for (int i = 0; i < 600; ++i) {
        HandOff* h = PostedRequest(worker.threadId);
        ASSERT_NE(h, nullptr) << "request " << i;
        ASSERT_FALSE(WaitHandOff(h, 0));
    }
    EXPECT_EQ(HandOffSlotsInUse(), 0);
    worker.Take(600);
    EXPECT_TRUE(Eventually([&] { return worker.skipped == 600; }));
    EXPECT_EQ(worker.claimed.load(), 0);
    worker.Stop();
}

// Only a slot of the table, posted with this very message and not yet
// taken, is taken; any other lParam is ignored.
TEST(HandOff, OnlyPostedSlotsOfTheTableAreTaken) {
    TestWorker worker;
    worker.Start();
    HandOff* h = PostedRequest(worker.threadId);
    ASSERT_NE(h, nullptr);
    const auto posted = reinterpret_cast<uintptr_t>(h);
    int local = 0;
    struct Case {
        const char* what;
        uint32_t message;
        uintptr_t lParam;
    };
    const Case cases[] = {
        {"no address", kTestMessage, 0},
        {"an address outside the table", kTestMessage, reinterpret_cast<uintptr_t>(&local)},
        {"inside a slot, not its start", kTestMessage, posted + 4},
        {"one byte past the slot", kTestMessage, posted + 1},
        {"just past the table", kTestMessage,
         HandOffSlotAddress(255) + (HandOffSlotAddress(1) - HandOffSlotAddress(0))},
        {"a slot that is free", kTestMessage, HandOffSlotAddress(200)},
        {"the posted slot with another message", kOtherMessage, posted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClaimHandOff(c.message, c.lParam), nullptr);
    }
    HandOff* taken = ClaimHandOff(kTestMessage, posted);
    ASSERT_EQ(taken, h);
    EXPECT_EQ(ClaimHandOff(kTestMessage, posted), nullptr) << "taken once only";
    HandOffRequest(taken)->Result = 7;
    FinishHandOff(taken);
    ASSERT_TRUE(WaitHandOff(h, kLongWaitMs));
    EXPECT_EQ(HandOffRequest(h)->Result, 7);
    EndHandOff(h);
    worker.Take();
    EXPECT_TRUE(Eventually([&] { return worker.skipped == 1; })) << "the real message now finds it taken";
    worker.Stop();
}

TEST(HandOff, RefusedPostLeavesTheSlotToTheCaller) {
    struct Case {
        const char* what;
        uint32_t threadId;
        int failPosts;
    };
    TestWorker worker;
    worker.Start();
    const Case cases[] = {{"no such thread", 0xFFFFFF0u, 0}, {"the post seam", worker.threadId, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailNextHandOffPosts(c.failPosts);
        HandOff* h = BeginHandOff();
        ASSERT_NE(h, nullptr);
        PlaceRequest(h, ApiRequest{});
        EXPECT_FALSE(PostHandOff(h, c.threadId, kTestMessage));
        EXPECT_EQ(HandOffSlotsInUse(), 1);
        EndHandOff(h);
        EXPECT_EQ(HandOffSlotsInUse(), 0);
        HandOff* again = BeginHandOff();
        EXPECT_EQ(again, h) << "the freed slot is reused";
        EndHandOff(again);
    }
    worker.Stop();
}

TEST(HandOff, SemaphoreFailureIsReported) {
    FailNextHandOffSemaphores(1);
    EXPECT_EQ(BeginHandOff(), nullptr);
    EXPECT_EQ(HandOffSlotsInUse(), 0);
    HandOff* h = BeginHandOff();
    EXPECT_NE(h, nullptr);
    EndHandOff(h);
}

// A slot's storage grows when a request needs more and is kept for the
// next: no allocation once it is large enough.
TEST(HandOff, StorageIsKeptForTheNextRequest) {
    HandOff* h = BeginHandOff();
    ASSERT_NE(h, nullptr);
    unsigned char* large = HandOffBytes(h, 5000);
    ASSERT_NE(large, nullptr);
    large[4999] = 1;
    EndHandOff(h);
    HandOff* again = BeginHandOff();
    ASSERT_EQ(again, h);
    EXPECT_EQ(HandOffBytes(again, 100), large);
    EXPECT_EQ(HandOffBytes(again, 5000), large);
    EXPECT_NE(HandOffBytes(again, 0), nullptr) << "even no bytes have an address";
    EndHandOff(again);
}

}  // namespace
