// The hand-off between a caller and the worker, with a worker of the test's
// own that can be held back or slowed down.
#include <gtest/gtest.h>

#include <atomic>

#include "driver/api/api_request.h"
#include "driver/api/handoff.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kTestMessage = plat::kUserMessageBase + 0x50;
constexpr uint32_t kStopMessage = plat::kUserMessageBase + 0x51;

// A stand-in worker: waits for `go` before each message, claims it, spends
// `handlerMs` in the "handler", writes 42 and releases the caller.
struct TestWorker {
    plat::Semaphore go = plat::CreateSemaphoreObject(0, 100);
    std::atomic<uint32_t> handlerMs{0};
    std::atomic<int> claimed{0};
    std::atomic<int> skipped{0};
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
            if (msg.message != kTestMessage) continue;
            plat::WaitSemaphoreObject(self->go, plat::kInfinite);
            ApiRequest* req = nullptr;
            if (!ClaimHandOff(msg.lParam, &req)) {
                ++self->skipped;
                continue;
            }
            ++self->claimed;
            if (self->handlerMs != 0) plat::SleepMs(self->handlerMs);
            req->Result = 42;
            FinishHandOff(msg.lParam);
        }
    }

    void Start() {
        thread = plat::CreateWorkerThread(&TestWorker::Main, this, &threadId);
        ASSERT_NE(thread, nullptr);
        while (!ready) plat::SleepMs(1);
    }

    void Stop() {
        plat::ReleaseSemaphoreObject(go, 1);
        plat::PostToThread(threadId, kStopMessage, 0, 0);
        plat::WaitForThread(thread, 10000);
        plat::CloseThreadHandle(thread);
        plat::CloseSemaphoreObject(go);
    }
};

TEST(HandOff, AnsweredRequestCarriesTheHandlersResult) {
    TestWorker worker;
    worker.Start();
    plat::ReleaseSemaphoreObject(worker.go, 1);
    ApiRequest req;
    HandOff* h = BeginHandOff();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PostHandOff(h, worker.threadId, kTestMessage, &req));
    ASSERT_TRUE(WaitHandOff(h, 10000));
    EndHandOff(h);
    EXPECT_EQ(req.Result, 42);
    worker.Stop();
}

// The caller gives up before the worker takes the message; the record is
// gone by the time the worker gets there, and the worker must not touch it.
TEST(HandOff, AbandonedRequestIsSkippedWithoutTouchingTheRecord) {
    TestWorker worker;
    worker.Start();
    auto* req = new ApiRequest;
    HandOff* h = BeginHandOff();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PostHandOff(h, worker.threadId, kTestMessage, req));
    EXPECT_FALSE(WaitHandOff(h, 50));
    delete req;  // the caller's frame is gone
    plat::ReleaseSemaphoreObject(worker.go, 1);
    for (int i = 0; i < 1000 && worker.skipped == 0; ++i) plat::SleepMs(5);
    EXPECT_EQ(worker.skipped.load(), 1);
    EXPECT_EQ(worker.claimed.load(), 0);
    worker.Stop();
}

// The worker has begun the handler when the wait runs out: the caller waits
// for it, so the answer matches what the handler did.
TEST(HandOff, RequestBeingHandledWhenTheWaitRunsOutIsWaitedFor) {
    TestWorker worker;
    worker.Start();
    worker.handlerMs = 300;
    plat::ReleaseSemaphoreObject(worker.go, 1);
    ApiRequest req;
    HandOff* h = BeginHandOff();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(PostHandOff(h, worker.threadId, kTestMessage, &req));
    while (worker.claimed == 0) plat::SleepMs(1);
    EXPECT_TRUE(WaitHandOff(h, 10));
    EndHandOff(h);
    EXPECT_EQ(req.Result, 42);
    worker.Stop();
}

TEST(HandOff, RefusedPostLeavesTheHandOffToTheCaller) {
    ApiRequest req;
    HandOff* h = BeginHandOff();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(PostHandOff(h, 0xFFFFFF0u, kTestMessage, &req));
    EndHandOff(h);
    HandOff* again = BeginHandOff();
    EXPECT_EQ(again, h) << "the freed hand-off is reused";
    EndHandOff(again);
}

TEST(HandOff, SemaphoreFailureIsReported) {
    FailNextHandOffSemaphores(1);
    EXPECT_EQ(BeginHandOff(), nullptr);
    HandOff* h = BeginHandOff();
    EXPECT_NE(h, nullptr);
    EndHandOff(h);
}

}  // namespace
