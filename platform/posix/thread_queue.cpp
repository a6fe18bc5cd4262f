// Thread message queues and thread timers, as Windows keeps them: a thread
// has a queue once it asks for one, posts are taken first in first out, and a
// due timer produces its message only when the queue is empty.
//
// A queue is a ring of cells. Posters claim cells in arrival order with one
// compare-and-swap and only the owning thread takes them, so neither side
// takes a lock. The owner sleeps on a futex word that counts posts, and a
// poster calls into the kernel only when the owner has said that it sleeps.
// While posts arrive close together the owner polls briefly for the next one
// before it sleeps, so that a run of calls costs no wake-up per call, and an
// owner whose posts come far apart sleeps at once.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/futex.h"
#include "platform/posix/thread_queue.h"

namespace plat {
namespace {

using posix::MonotonicNs;

// Windows refuses posts to a queue that holds this many messages.
constexpr uint32_t kQueueLimit = 10000;
// Cells of a ring: a power of two above the limit, so that a poster's cell
// has always been emptied.
constexpr uint32_t kRingBits = 14;
constexpr uint32_t kRingCells = 1u << kRingBits;
static_assert(kRingCells > kQueueLimit, "a cell is reused only after its message was taken");
// Posting WM_QUIT makes GetMessage return 0, here as there.
constexpr uint32_t kQuitMessage = 0x0012;
// SetTimer's bounds on the period (USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM).
constexpr uint32_t kTimerMinimumMs = 10;
constexpr uint32_t kTimerMaximumMs = 0x7FFFFFFF;

// The adaptive poll. The owner keeps an average of how long the queue stood
// empty before each post came (0 for a post that was already there when the
// owner looked; measured to the poster's own time stamp, so that the time the
// owner took to wake does not count); while that average is at most
// kCloseTogetherNs it polls for the next post before it sleeps, for a few
// times the average (kPollAverages of them and kPollSlackNs more), at most
// kPollBudgetNs: a poll longer than the gaps it expects costs more than the
// sleep it saves. A single wait counts as at most kWaitSampleCapNs, so that
// a long idle spell is forgotten after a few close posts.
constexpr int64_t kCloseTogetherNs = 5'000;
constexpr int64_t kPollBudgetNs = 20'000;
constexpr int64_t kPollAverages = 4;
constexpr int64_t kPollSlackNs = 2'000;
constexpr int64_t kWaitSampleCapNs = 2 * kPollBudgetNs;
// Looks at the ring between two readings of the clock.
constexpr int kLooksPerClockReading = 16;

// The post counter's lowest bit: the owner sleeps, or is about to.
constexpr uint32_t kOwnerSleeps = 1;
constexpr uint32_t kOnePost = 2;

constexpr int64_t kNotYet = -1;

struct Cell {
    // The lap of the position whose message the cell holds, plus 1; a value
    // of another lap (0 at first) means the message is not in yet.
    std::atomic<uint32_t> filled{0};
    uint32_t message = 0;
    uintptr_t wParam = 0;
    uintptr_t lParam = 0;
    int64_t postedNs = 0;
};

constexpr uint32_t FilledMark(uint32_t position) { return (position >> kRingBits) + 1; }

struct Timer {
    uintptr_t id;
    int64_t periodNs;
    TimerCallback callback;
    int64_t dueNs;
};

struct Queue {
    // Written by posters: the next position to claim, the futex word (posts
    // so far times kOnePost, with kOwnerSleeps), and a position the owner
    // has taken up to, read from head only when the queue looks full, so
    // that a post need not fetch the owner's line.
    alignas(64) std::atomic<uint32_t> tail{0};
    std::atomic<uint32_t> posts{0};
    std::atomic<uint32_t> takenUpTo{0};
    // Written by the owner: the next position to take.
    alignas(64) std::atomic<uint32_t> head{0};
    Cell* cells = nullptr;
    // The owner's alone.
    std::vector<Timer> timers;
    int64_t waitAverageNs = kWaitSampleCapNs;
    bool mayPoll = false;

    ~Queue() { delete[] cells; }
};

// Queues by thread id. A post holds the lock shared from lookup to wake-up;
// a queue leaves the registry under the exclusive lock, and is freed after
// that, so no post is inside a queue that goes. Writers come first: posters
// that never stop must not keep a thread from ending.
struct Registry {
    pthread_rwlock_t lock;
    std::unordered_map<uint32_t, Queue*> queues;

    Registry() {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
};

// Made at first use and kept until the very end of an unload
// (FreeAtUnload): the unload itself and static destruction may still post.
Registry*& RegistryCell() {
    static Registry* registry = new Registry;
    return registry;
}
Registry& Queues() { return *RegistryCell(); }

class SharedHold {
  public:
    explicit SharedHold(pthread_rwlock_t& lock) : lock_(lock) { pthread_rwlock_rdlock(&lock_); }
    ~SharedHold() { pthread_rwlock_unlock(&lock_); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

  private:
    pthread_rwlock_t& lock_;
};

class ExclusiveHold {
  public:
    explicit ExclusiveHold(pthread_rwlock_t& lock) : lock_(lock) { pthread_rwlock_wrlock(&lock_); }
    ~ExclusiveHold() { pthread_rwlock_unlock(&lock_); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

  private:
    pthread_rwlock_t& lock_;
};

std::atomic<uintptr_t> g_nextTimerId{1};

// The calling thread's queue. A plain pointer: a thread_local with a
// destructor would keep the library loaded for as long as the thread lives,
// so that unloading the driver never detached it. Threads that end without
// going through CreateWorkerThread's routine release their queue through a
// thread-specific key instead.
thread_local Queue* t_queue = nullptr;

pthread_key_t QueueReleaseKey() {
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, [](void*) { posix::ReleaseCurrentThreadQueue(); });
        return k;
    }();
    return key;
}

// The calling thread's queue, made on first use; nullptr when there is no
// memory for it.
Queue* OwnQueue() {
    if (t_queue != nullptr) return t_queue;
    auto* queue = new (std::nothrow) Queue;
    if (queue == nullptr) return nullptr;
    queue->cells = new (std::nothrow) Cell[kRingCells];
    if (queue->cells == nullptr) {
        delete queue;
        return nullptr;
    }
    {
        Registry& registry = Queues();
        ExclusiveHold hold(registry.lock);
        registry.queues[CurrentThreadId()] = queue;
    }
    t_queue = queue;
    pthread_setspecific(QueueReleaseKey(), queue);
    return queue;
}

// Claims the next position in arrival order and fills its cell; false when
// the queue holds kQueueLimit messages.
bool Enqueue(Queue& queue, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    uint32_t position = 0;
    do {
        // The taken position first: the tail read after it is never behind
        // it. Acquire: the owner has read the message that last used the cell.
        uint32_t taken = queue.takenUpTo.load(std::memory_order_acquire);
        position = queue.tail.load(std::memory_order_relaxed);
        if (position - taken >= kQueueLimit) {
            taken = queue.head.load(std::memory_order_acquire);
            queue.takenUpTo.store(taken, std::memory_order_release);
            position = queue.tail.load(std::memory_order_relaxed);
            if (position - taken >= kQueueLimit) return false;
        }
    } while (!queue.tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed));
    Cell& cell = queue.cells[position & (kRingCells - 1)];
    cell.message = message;
    cell.wParam = wParam;
    cell.lParam = lParam;
    cell.postedNs = MonotonicNs();
    cell.filled.store(FilledMark(position), std::memory_order_release);
    return true;
}

// Counts a post that is in its cell, and wakes the owner if it sleeps. The
// flag goes down with the count, so only the first post after the owner fell
// asleep calls into the kernel.
void CountPost(Queue& queue) {
    uint32_t old = queue.posts.load(std::memory_order_relaxed);
    while (!queue.posts.compare_exchange_weak(old, (old + kOnePost) & ~kOwnerSleeps, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {}
    if ((old & kOwnerSleeps) != 0) posix::FutexWake(&queue.posts, 1);
}

bool PostWaiting(const Queue& queue) {
    uint32_t position = queue.head.load(std::memory_order_relaxed);
    return queue.cells[position & (kRingCells - 1)].filled.load(std::memory_order_acquire) == FilledMark(position);
}

// After a post is taken: how long the queue stood empty before it came goes
// into the average, which decides whether the owner polls for the next one.
void NoteArrival(Queue& queue, int64_t emptySinceNs, int64_t postedNs) {
    int64_t waited = emptySinceNs == kNotYet ? 0 : std::clamp(postedNs - emptySinceNs, int64_t{0}, kWaitSampleCapNs);
    queue.waitAverageNs += (waited - queue.waitAverageNs) / 4;
    queue.mayPoll = queue.waitAverageNs <= kCloseTogetherNs;
}

bool TakePosted(Queue& queue, ThreadMessage* msg, int64_t emptySinceNs) {
    if (!PostWaiting(queue)) return false;
    uint32_t position = queue.head.load(std::memory_order_relaxed);
    const Cell& cell = queue.cells[position & (kRingCells - 1)];
    *msg = ThreadMessage{cell.message, cell.wParam, cell.lParam, nullptr, 0};
    NoteArrival(queue, emptySinceNs, cell.postedNs);
    queue.head.store(position + 1, std::memory_order_release);
    return true;
}

// Polls the ring until endNs; true when a post has come.
bool PollForPost(const Queue& queue, int64_t endNs) {
    if (!posix::PollingHelps()) return false;
    for (;;) {
        for (int look = 0; look < kLooksPerClockReading; ++look) {
            if (PostWaiting(queue)) return true;
            posix::CpuRelax();
        }
        if (MonotonicNs() >= endNs) return false;
    }
}

// Sleeps until a post comes or deadlineNs passes. The flag goes up first and
// the ring is looked at after it: a post made before the flag is seen there,
// one made after it sees the flag and wakes the owner.
void SleepForPost(Queue& queue, int64_t deadlineNs) {
    uint32_t seen = queue.posts.fetch_or(kOwnerSleeps, std::memory_order_acq_rel) | kOwnerSleeps;
    if (!PostWaiting(queue)) posix::FutexWait(&queue.posts, seen, deadlineNs);
    // A poster that woke the owner has lowered the flag already.
    if ((queue.posts.load(std::memory_order_relaxed) & kOwnerSleeps) != 0)
        queue.posts.fetch_and(~kOwnerSleeps, std::memory_order_relaxed);
}

// The timer due first, or nullptr when the queue has none.
Timer* EarliestTimer(Queue& queue) {
    auto it = std::min_element(queue.timers.begin(), queue.timers.end(),
                               [](const Timer& a, const Timer& b) { return a.dueNs < b.dueNs; });
    return it != queue.timers.end() ? &*it : nullptr;
}

// One message for a due timer. The next one falls due a period later on the
// timer's own cadence; periods missed while the thread was busy are dropped,
// as Windows never holds more than one timer message.
void TakeTimerMessage(Timer& timer, int64_t nowNs, ThreadMessage* msg) {
    timer.dueNs += timer.periodNs;
    if (timer.dueNs <= nowNs) timer.dueNs = nowNs + timer.periodNs;
    *msg =
        ThreadMessage{kTimerMessage, timer.id, reinterpret_cast<uintptr_t>(timer.callback), timer.callback, timer.id};
}

}  // namespace

void posix::ReleaseCurrentThreadQueue() {
    Queue* queue = t_queue;
    if (queue == nullptr) return;
    {
        Registry& registry = Queues();
        ExclusiveHold hold(registry.lock);
        auto it = registry.queues.find(CurrentThreadId());
        if (it != registry.queues.end() && it->second == queue) registry.queues.erase(it);
    }
    t_queue = nullptr;
    pthread_setspecific(QueueReleaseKey(), nullptr);
    delete queue;
}

void posix::FreeQueuesAtUnload() {
    pthread_key_delete(QueueReleaseKey());
    Registry*& registry = RegistryCell();
    for (auto& entry : registry->queues) delete entry.second;
    pthread_rwlock_destroy(&registry->lock);
    delete registry;
    registry = nullptr;
}

void EnsureMessageQueue() { OwnQueue(); }

bool PostToThread(uint32_t threadId, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    if (RegistryCell() == nullptr) return false;  // the library is being unloaded
    Registry& registry = Queues();
    SharedHold hold(registry.lock);
    auto it = registry.queues.find(threadId);
    if (it == registry.queues.end()) return false;
    if (!Enqueue(*it->second, message, wParam, lParam)) return false;
    CountPost(*it->second);
    return true;
}

int GetThreadMessage(ThreadMessage* msg) {
    if (msg == nullptr) return -1;
    Queue* queue = OwnQueue();
    if (queue == nullptr) return -1;
    int64_t emptySinceNs = kNotYet;
    for (;;) {
        if (TakePosted(*queue, msg, emptySinceNs)) {
            return msg->message == kQuitMessage ? 0 : 1;
        }
        int64_t now = MonotonicNs();
        if (emptySinceNs == kNotYet) emptySinceNs = now;
        Timer* timer = EarliestTimer(*queue);
        if (timer != nullptr && timer->dueNs <= now) {
            TakeTimerMessage(*timer, now, msg);
            return 1;
        }
        if (queue->mayPoll) {
            queue->mayPoll = false;
            int64_t pollNs = std::min(kPollBudgetNs, kPollAverages * queue->waitAverageNs + kPollSlackNs);
            if (PollForPost(*queue, now + pollNs)) continue;
        }
        SleepForPost(*queue, timer != nullptr ? timer->dueNs : posix::kNoDeadline);
    }
}

void DispatchThreadMessage(const ThreadMessage* msg) {
    if (msg == nullptr || msg->message != kTimerMessage || msg->timerCallback == nullptr) return;
    msg->timerCallback(0, kTimerMessage, msg->timerId, TickCount());
}

uintptr_t StartThreadTimer(uint32_t periodMs, TimerCallback callback) {
    if (callback == nullptr || t_queue == nullptr) return 0;
    uint32_t period = std::clamp(periodMs, kTimerMinimumMs, kTimerMaximumMs);
    uintptr_t id = g_nextTimerId.fetch_add(1, std::memory_order_relaxed);
    if (id == 0) id = g_nextTimerId.fetch_add(1, std::memory_order_relaxed);
    int64_t periodNs = static_cast<int64_t>(period) * 1'000'000;
    t_queue->timers.push_back(Timer{id, periodNs, callback, MonotonicNs() + periodNs});
    return id;
}

bool StopThreadTimer(uintptr_t timerId) {
    if (t_queue == nullptr) return false;
    std::vector<Timer>& timers = t_queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(), [timerId](const Timer& t) { return t.id == timerId; });
    if (it == timers.end()) return false;
    timers.erase(it);
    return true;
}

}  // namespace plat
