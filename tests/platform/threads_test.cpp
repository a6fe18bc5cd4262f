// Worker threads and their message queues: ids, exit codes, first-in
// first-out delivery, the worker's queue made before its entry runs (and
// another thread's only once asked for), and posts that fail once the thread
// has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint32_t kLongWaitMs = 20000;
constexpr uint32_t kMsgItem = plat::kUserMessageBase + 1;
constexpr uint32_t kMsgStop = plat::kUserMessageBase + 2;

// Two semaphores for hand-shakes between a test and its worker.
struct Handshake {
    plat::Semaphore toWorker = plat::CreateSemaphoreObject(0, 1000);
    plat::Semaphore toTest = plat::CreateSemaphoreObject(0, 1000);
    uint32_t workerIdSeen = 0;
    ~Handshake() {
        plat::CloseSemaphoreObject(toWorker);
        plat::CloseSemaphoreObject(toTest);
    }
};

class ThreadsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (thread_ != nullptr) {
            EXPECT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
            plat::CloseThreadHandle(thread_);
        }
    }
    void Start(plat::ThreadEntry entry, void* param) {
        thread_ = plat::CreateWorkerThread(entry, param, &threadId_);
        ASSERT_NE(thread_, nullptr);
    }
    plat::ThreadHandle thread_ = nullptr;
    uint32_t threadId_ = 0;
};

// Waits for the test's go, records its own id and returns 77.
uint32_t WaitThenReturn(void* param) {
    auto* h = static_cast<Handshake*>(param);
    h->workerIdSeen = plat::CurrentThreadId();
    plat::WaitSemaphoreObject(h->toWorker, plat::kInfinite);
    return 77;
}

TEST_F(ThreadsTest, ExitCodeIsTheEntrysResultAndOnlyKnownOnceEnded) {
    Handshake h;
    Start(WaitThenReturn, &h);
    uint32_t code = 0;
    EXPECT_FALSE(plat::WaitForThread(thread_, 20));
    EXPECT_FALSE(plat::GetThreadExitCode(thread_, &code));
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(h.toWorker, 1));
    ASSERT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
    ASSERT_TRUE(plat::GetThreadExitCode(thread_, &code));
    EXPECT_EQ(code, 77u);
    // A second wait on an ended thread succeeds at once.
    EXPECT_TRUE(plat::WaitForThread(thread_, 0));
}

TEST_F(ThreadsTest, IdsAreStableUniqueAndKnownBeforeTheThreadRuns) {
    Handshake h;
    Start(WaitThenReturn, &h);
    EXPECT_NE(threadId_, 0u);
    EXPECT_NE(threadId_, plat::CurrentThreadId());
    EXPECT_EQ(plat::CurrentThreadId(), plat::CurrentThreadId());
#ifdef _WIN32
    EXPECT_TRUE(plat::SetThreadAboveNormal(thread_));
#else
    plat::SetThreadAboveNormal(thread_);  // an unprivileged process may be refused; the thread runs on
#endif
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(h.toWorker, 1));
    ASSERT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
    EXPECT_EQ(h.workerIdSeen, threadId_);

    // A thread not created by the platform also gets an id of its own.
    uint32_t foreignId = 0;
    std::thread foreign([&foreignId] { foreignId = plat::CurrentThreadId(); });
    foreign.join();
    EXPECT_NE(foreignId, 0u);
    EXPECT_NE(foreignId, threadId_);
    EXPECT_NE(foreignId, plat::CurrentThreadId());
}

TEST(ThreadHandles, ClosedHandleLeavesTheThreadRunning) {
    Handshake h;
    uint32_t id = 0;
    plat::ThreadHandle thread = plat::CreateWorkerThread(
        [](void* param) -> uint32_t {
            auto* hs = static_cast<Handshake*>(param);
            plat::WaitSemaphoreObject(hs->toWorker, plat::kInfinite);
            plat::ReleaseSemaphoreObject(hs->toTest, 1);
            return 0;
        },
        &h, &id);
    ASSERT_NE(thread, nullptr);
    plat::CloseThreadHandle(thread);
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(h.toWorker, 1));
    EXPECT_EQ(plat::WaitSemaphoreObject(h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
}

// A thread that is given the library before it ends (as an unload gives its
// worker) still ends with its entry's result, and ends also when it is given
// the library a second time, or after its handle is gone.
TEST_F(ThreadsTest, AThreadGivenTheLibraryEndsWithItsResult) {
    Handshake h;
    Start(WaitThenReturn, &h);
    plat::KeepLibraryForThread(thread_);
    plat::KeepLibraryForThread(thread_);
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(h.toWorker, 1));
    ASSERT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
    uint32_t code = 0;
    ASSERT_TRUE(plat::GetThreadExitCode(thread_, &code));
    EXPECT_EQ(code, 77u);
    plat::KeepLibraryForThread(thread_);  // ended: nothing to keep
}

TEST(ThreadHandles, AThreadGivenTheLibraryOutlivesItsHandle) {
    Handshake h;
    uint32_t id = 0;
    plat::ThreadHandle thread = plat::CreateWorkerThread(
        [](void* param) -> uint32_t {
            auto* hs = static_cast<Handshake*>(param);
            plat::EnsureMessageQueue();
            plat::ReleaseSemaphoreObject(hs->toTest, 1);
            plat::WaitSemaphoreObject(hs->toWorker, plat::kInfinite);
            plat::ReleaseSemaphoreObject(hs->toTest, 1);
            return 0;
        },
        &h, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(plat::WaitSemaphoreObject(h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
    ASSERT_TRUE(plat::PostToThread(id, kMsgItem, 0, 0)) << "the thread has its queue";
    plat::KeepLibraryForThread(thread);
    plat::CloseThreadHandle(thread);
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(h.toWorker, 1));
    EXPECT_EQ(plat::WaitSemaphoreObject(h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
    // The thread is on its way out of the library; posts to it fail once it is gone.
    for (int i = 0; i < 2000 && plat::PostToThread(id, kMsgItem, 0, 0); ++i) plat::SleepMs(10);
    EXPECT_FALSE(plat::PostToThread(id, kMsgItem, 0, 0)) << "the thread never ended";
}

// Creates its queue when told, then collects item messages until the stop
// message; returns how many items arrived in order.
struct Collector {
    Handshake h;
    uint32_t itemsInOrder = 0;
    uint32_t itemsSeen = 0;
};

uint32_t CollectInOrder(void* param) {
    auto* c = static_cast<Collector*>(param);
    plat::WaitSemaphoreObject(c->h.toWorker, plat::kInfinite);
    plat::EnsureMessageQueue();
    plat::ReleaseSemaphoreObject(c->h.toTest, 1);
    plat::ThreadMessage msg{};
    while (plat::GetThreadMessage(&msg) == 1 && msg.message != kMsgStop) {
        if (msg.message != kMsgItem) continue;
        if (msg.wParam == c->itemsSeen && msg.lParam == c->itemsSeen * 3) ++c->itemsInOrder;
        ++c->itemsSeen;
    }
    return c->itemsSeen;
}

// A thread the platform did not create has no queue until it asks for one.
TEST(ThreadMessages, PostsFailUntilAThreadOfItsOwnAsksForAQueue) {
    Handshake h;
    std::thread other([&h] {
        h.workerIdSeen = plat::CurrentThreadId();
        plat::ReleaseSemaphoreObject(h.toTest, 1);
        plat::WaitSemaphoreObject(h.toWorker, plat::kInfinite);
        plat::EnsureMessageQueue();
        plat::ReleaseSemaphoreObject(h.toTest, 1);
        plat::ThreadMessage msg{};
        while (plat::GetThreadMessage(&msg) == 1 && msg.message != kMsgStop) {}
    });
    ASSERT_EQ(plat::WaitSemaphoreObject(h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
    EXPECT_FALSE(plat::PostToThread(h.workerIdSeen, kMsgItem, 0, 0));
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(h.toWorker, 1));
    ASSERT_EQ(plat::WaitSemaphoreObject(h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
    EXPECT_TRUE(plat::PostToThread(h.workerIdSeen, kMsgStop, 0, 0));
    other.join();
}

TEST_F(ThreadsTest, PostsArriveInOrder) {
    Collector c;
    Start(CollectInOrder, &c);
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(c.h.toWorker, 1));
    ASSERT_EQ(plat::WaitSemaphoreObject(c.h.toTest, kLongWaitMs), plat::WaitResult::Signaled);

    constexpr uint32_t kItems = 2000;
    for (uint32_t i = 0; i < kItems; ++i) {
        ASSERT_TRUE(plat::PostToThread(threadId_, kMsgItem, i, i * 3)) << "item " << i;
    }
    ASSERT_TRUE(plat::PostToThread(threadId_, kMsgStop, 0, 0));
    ASSERT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
    EXPECT_EQ(c.itemsSeen, kItems);
    EXPECT_EQ(c.itemsInOrder, kItems);
}

// Takes the messages posted before it ran: waits for the test's go without
// asking for a queue, then counts items until the stop message.
uint32_t CountAfterTheGo(void* param) {
    auto* h = static_cast<Handshake*>(param);
    plat::WaitSemaphoreObject(h->toWorker, plat::kInfinite);
    uint32_t items = 0;
    plat::ThreadMessage msg{};
    while (plat::GetThreadMessage(&msg) == 1 && msg.message != kMsgStop) {
        if (msg.message == kMsgItem) ++items;
    }
    return items;
}

// A worker thread has its queue before its entry runs, and its creator can
// wait for it: the first post is never refused, however soon it comes.
TEST(ThreadMessages, AWorkerHasItsQueueOnceTheWaitForItReturns) {
    constexpr int kThreads = 50;
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        Handshake h;
        uint32_t id = 0;
        plat::ThreadHandle thread = plat::CreateWorkerThread(CountAfterTheGo, &h, &id);
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(plat::WaitForThreadQueue(thread, kLongWaitMs));
        EXPECT_TRUE(plat::PostToThread(id, kMsgItem, 0, 0)) << "the first post was refused";
        EXPECT_TRUE(plat::PostToThread(id, kMsgStop, 0, 0));
        ASSERT_TRUE(plat::ReleaseSemaphoreObject(h.toWorker, 1));
        ASSERT_TRUE(plat::WaitForThread(thread, kLongWaitMs));
        uint32_t items = 0;
        EXPECT_TRUE(plat::GetThreadExitCode(thread, &items));
        EXPECT_EQ(items, 1u) << "the message posted before the entry ran";
        EXPECT_TRUE(plat::WaitForThreadQueue(thread, 0)) << "an ended thread still had its queue";
        plat::CloseThreadHandle(thread);
    }
    EXPECT_FALSE(plat::WaitForThreadQueue(nullptr, 0));
}

TEST_F(ThreadsTest, PostsFailOnceTheThreadHasEndedAndForUnknownIds) {
    Collector c;
    Start(CollectInOrder, &c);
    ASSERT_TRUE(plat::ReleaseSemaphoreObject(c.h.toWorker, 1));
    ASSERT_EQ(plat::WaitSemaphoreObject(c.h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
    ASSERT_TRUE(plat::PostToThread(threadId_, kMsgStop, 0, 0));
    ASSERT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
    EXPECT_FALSE(plat::PostToThread(threadId_, kMsgItem, 0, 0));
    EXPECT_FALSE(plat::PostToThread(0, kMsgItem, 0, 0));
}

// Several posters race with the end of the receiving thread: every post
// either lands or fails, none touches a queue that is gone.
TEST_F(ThreadsTest, PostsRacingWithTheThreadsEndAreSafe) {
    Collector c;
    Start(
        [](void* param) -> uint32_t {
            auto* col = static_cast<Collector*>(param);
            plat::EnsureMessageQueue();
            plat::ReleaseSemaphoreObject(col->h.toTest, 1);
            plat::ThreadMessage msg{};
            for (int taken = 0; taken < 200 && plat::GetThreadMessage(&msg) == 1; ++taken) {}
            return 0;
        },
        &c);
    ASSERT_EQ(plat::WaitSemaphoreObject(c.h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
        posters.emplace_back([this, &stop] {
            while (!stop.load()) plat::PostToThread(threadId_, kMsgItem, 0, 0);
        });
    }
    ASSERT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
    EXPECT_FALSE(plat::PostToThread(threadId_, kMsgItem, 0, 0));
    stop.store(true);
    for (auto& poster : posters) poster.join();
}

// WM_QUIT, posted like any message, makes the thread's GetThreadMessage
// return 0 after the messages before it.
TEST_F(ThreadsTest, QuitMessageEndsTheMessageLoop) {
    Collector c;
    Start(
        [](void* param) -> uint32_t {
            auto* col = static_cast<Collector*>(param);
            plat::EnsureMessageQueue();
            plat::ReleaseSemaphoreObject(col->h.toTest, 1);
            plat::ThreadMessage msg{};
            int result;
            while ((result = plat::GetThreadMessage(&msg)) == 1) ++col->itemsSeen;
            return static_cast<uint32_t>(result + 100);
        },
        &c);
    ASSERT_EQ(plat::WaitSemaphoreObject(c.h.toTest, kLongWaitMs), plat::WaitResult::Signaled);
    constexpr uint32_t kQuit = 0x0012;
    ASSERT_TRUE(plat::PostToThread(threadId_, kMsgItem, 0, 0));
    ASSERT_TRUE(plat::PostToThread(threadId_, kQuit, 0, 0));
    ASSERT_TRUE(plat::WaitForThread(thread_, kLongWaitMs));
    uint32_t code = 0;
    ASSERT_TRUE(plat::GetThreadExitCode(thread_, &code));
    EXPECT_EQ(code, 100u);  // GetThreadMessage returned 0
    EXPECT_EQ(c.itemsSeen, 1u);
}

TEST(ThreadMessages, GetWithoutAMessageBufferIsAnError) { EXPECT_EQ(plat::GetThreadMessage(nullptr), -1); }

}  // namespace
