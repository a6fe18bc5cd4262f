// Thread message queues and thread timers, as Windows keeps them: a thread
// has a queue once it asks for one, posts are taken first in first out, and a
// due timer produces its message only when the queue is empty.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/thread_queue.h"

#include <pthread.h>

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// Windows refuses posts to a queue that holds this many messages.
constexpr size_t kQueueLimit = 10000;
// Posting WM_QUIT makes GetMessage return 0, here as there.
constexpr uint32_t kQuitMessage = 0x0012;
// SetTimer's bounds on the period (USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM).
constexpr uint32_t kTimerMinimumMs = 10;
constexpr uint32_t kTimerMaximumMs = 0x7FFFFFFF;

struct Timer {
    uintptr_t id;
    std::chrono::milliseconds period;
    TimerCallback callback;
    Clock::time_point due;
};

struct Queue {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<ThreadMessage> messages;
    std::vector<Timer> timers;
    bool closed = false;
};

// Queues by thread id. Posters copy the shared pointer out under the
// registry lock, so a queue outlives a post that races with its thread's end.
struct Registry {
    std::mutex lock;
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
};

// Never destroyed: library unload and static destruction may still post.
Registry& Queues() {
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<uintptr_t> g_nextTimerId{1};

// The calling thread's queue (the registry owns it). A plain pointer: a
// thread_local with a destructor would keep the library loaded for as long as
// the thread lives, so that unloading the driver never detached it. Threads
// that end without going through CreateWorkerThread's routine release their
// queue through a thread-specific key instead.
thread_local Queue* t_queue = nullptr;

pthread_key_t QueueReleaseKey() {
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, [](void*) { posix::ReleaseCurrentThreadQueue(); });
        return k;
    }();
    return key;
}

std::shared_ptr<Queue> FindQueue(uint32_t threadId) {
    Registry& registry = Queues();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.queues.find(threadId);
    return it != registry.queues.end() ? it->second : nullptr;
}

Queue& OwnQueue() {
    if (t_queue == nullptr) {
        auto queue = std::make_shared<Queue>();
        Registry& registry = Queues();
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.queues[CurrentThreadId()] = queue;
        t_queue = queue.get();
        pthread_setspecific(QueueReleaseKey(), t_queue);
    }
    return *t_queue;
}

// The timer due first, or nullptr when the queue has none.
Timer* EarliestTimer(Queue& queue) {
    auto it = std::min_element(queue.timers.begin(), queue.timers.end(),
                               [](const Timer& a, const Timer& b) { return a.due < b.due; });
    return it != queue.timers.end() ? &*it : nullptr;
}

// One message for a due timer. The next one falls due a period later on the
// timer's own cadence; periods missed while the thread was busy are dropped,
// as Windows never holds more than one timer message.
void TakeTimerMessage(Timer& timer, Clock::time_point now, ThreadMessage* msg) {
    timer.due += timer.period;
    if (timer.due <= now) timer.due = now + timer.period;
    *msg = ThreadMessage{kTimerMessage, timer.id, reinterpret_cast<uintptr_t>(timer.callback), timer.callback,
                         timer.id};
}

}  // namespace

void posix::ReleaseCurrentThreadQueue() {
    if (t_queue == nullptr) return;
    std::shared_ptr<Queue> queue;
    {
        Registry& registry = Queues();
        std::lock_guard<std::mutex> guard(registry.lock);
        auto it = registry.queues.find(CurrentThreadId());
        if (it != registry.queues.end() && it->second.get() == t_queue) {
            queue = std::move(it->second);
            registry.queues.erase(it);
        }
    }
    t_queue = nullptr;
    pthread_setspecific(QueueReleaseKey(), nullptr);
    if (!queue) return;
    std::lock_guard<std::mutex> guard(queue->lock);
    queue->closed = true;
    queue->messages.clear();
    queue->timers.clear();
}

void posix::StopQueueReleaseAtThreadExit() { pthread_key_delete(QueueReleaseKey()); }

void EnsureMessageQueue() { OwnQueue(); }

bool PostToThread(uint32_t threadId, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    std::shared_ptr<Queue> queue = FindQueue(threadId);
    if (!queue) return false;
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        if (queue->closed || queue->messages.size() >= kQueueLimit) return false;
        queue->messages.push_back(ThreadMessage{message, wParam, lParam, nullptr, 0});
    }
    queue->posted.notify_one();
    return true;
}

int GetThreadMessage(ThreadMessage* msg) {
    if (msg == nullptr) return -1;
    Queue& queue = OwnQueue();
    std::unique_lock<std::mutex> guard(queue.lock);
    for (;;) {
        if (!queue.messages.empty()) {
            *msg = queue.messages.front();
            queue.messages.pop_front();
            return msg->message == kQuitMessage ? 0 : 1;
        }
        Timer* timer = EarliestTimer(queue);
        if (timer == nullptr) {
            queue.posted.wait(guard);
            continue;
        }
        Clock::time_point now = Clock::now();
        if (timer->due <= now) {
            TakeTimerMessage(*timer, now, msg);
            return 1;
        }
        queue.posted.wait_until(guard, timer->due);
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
    Queue& queue = *t_queue;
    std::lock_guard<std::mutex> guard(queue.lock);
    auto periodDuration = std::chrono::milliseconds(period);
    queue.timers.push_back(Timer{id, periodDuration, callback, Clock::now() + periodDuration});
    return id;
}

bool StopThreadTimer(uintptr_t timerId) {
    if (t_queue == nullptr) return false;
    Queue& queue = *t_queue;
    std::lock_guard<std::mutex> guard(queue.lock);
    auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                           [timerId](const Timer& t) { return t.id == timerId; });
    if (it == queue.timers.end()) return false;
    queue.timers.erase(it);
    return true;
}

}  // namespace plat
