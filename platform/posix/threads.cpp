// Worker threads on pthreads: 32-bit thread ids, handles that own the
// thread's shared state, timed joins and exit codes.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/thread_queue.h"

namespace plat {
namespace {

// Ids come from one counter for threads we create and for threads that ask
// for their id first; 0 is never used, as no Windows thread has id 0.
std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_threadId = 0;

uint32_t NextThreadId() {
    uint32_t id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    while (id == 0) id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return id;
}

// What the handle and the running thread share.
struct ThreadState {
    ThreadEntry entry = nullptr;
    void* param = nullptr;
    uint32_t id = 0;
    pthread_t thread{};
    std::mutex lock;
    std::condition_variable changed;
    pid_t kernelId = 0;    // set once the thread runs (for its priority)
    bool started = false;  // with its message queue
    bool ended = false;
    uint32_t exitCode = 0;
    bool joined = false;  // pthread_join or pthread_detach done
};

struct Handle {
    std::shared_ptr<ThreadState> state;
};

pid_t KernelThreadId() {
#ifdef __linux__
    return static_cast<pid_t>(syscall(SYS_gettid));
#else
    return 0;
#endif
}

void* ThreadMain(void* arg) {
    std::shared_ptr<ThreadState> state(std::move(*static_cast<std::shared_ptr<ThreadState>*>(arg)));
    delete static_cast<std::shared_ptr<ThreadState>*>(arg);
    t_threadId = state->id;
    // The queue comes first, so that the creator can wait for it instead of
    // having posts refused.
    EnsureMessageQueue();
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->kernelId = KernelThreadId();
        state->started = true;
    }
    state->changed.notify_all();
    uint32_t code = state->entry(state->param);
    // The queue goes before the thread counts as ended, so that a waiter who
    // sees the end also sees posts to the thread fail.
    posix::ReleaseCurrentThreadQueue();
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->exitCode = code;
        state->ended = true;
    }
    state->changed.notify_all();
    return nullptr;
}

ThreadState* StateOf(ThreadHandle thread) {
    return thread != nullptr ? static_cast<Handle*>(thread)->state.get() : nullptr;
}

}  // namespace

ThreadHandle CreateWorkerThread(ThreadEntry entry, void* param, uint32_t* threadId) {
    if (entry == nullptr) return nullptr;
    auto state = std::make_shared<ThreadState>();
    state->entry = entry;
    state->param = param;
    state->id = NextThreadId();
    if (threadId != nullptr) *threadId = state->id;
    auto* handle = new Handle{state};
    auto* arg = new std::shared_ptr<ThreadState>(state);
    if (pthread_create(&state->thread, nullptr, ThreadMain, arg) != 0) {
        delete arg;
        delete handle;
        return nullptr;
    }
    return handle;
}

bool SetThreadAboveNormal(ThreadHandle thread) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr) return false;
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [state] { return state->started; });
    if (state->ended) return false;
#ifdef __linux__
    // Linux threads under the normal policy differ only in their nice value,
    // which setpriority sets per thread. Unprivileged processes may only lower
    // their priority: the refusal is reported, not treated as an error.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(state->kernelId));
    if (nice == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(state->kernelId), nice - 1) == 0;
#else
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(state->thread, &policy, &param) != 0) return false;
    int highest = sched_get_priority_max(policy);
    if (param.sched_priority >= highest) return false;
    param.sched_priority += 1;
    return pthread_setschedparam(state->thread, policy, &param) == 0;
#endif
}

bool WaitForThreadQueue(ThreadHandle thread, uint32_t timeoutMs) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr) return false;
    std::unique_lock<std::mutex> guard(state->lock);
    auto started = [state] { return state->started; };
    if (timeoutMs == kInfinite) {
        state->changed.wait(guard, started);
        return true;
    }
    return state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), started);
}

bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr) return false;
    std::unique_lock<std::mutex> guard(state->lock);
    auto ended = [state] { return state->ended; };
    if (timeoutMs == kInfinite) {
        state->changed.wait(guard, ended);
    } else if (!state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ended)) {
        return false;
    }
    // The thread has left its routine; joining only waits for its last steps.
    if (!state->joined) {
        pthread_join(state->thread, nullptr);
        state->joined = true;
    }
    return true;
}

bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr) return false;
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->ended) return false;
    if (exitCode != nullptr) *exitCode = state->exitCode;
    return true;
}

void CloseThreadHandle(ThreadHandle thread) {
    ThreadState* state = StateOf(thread);
    if (state == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (!state->joined) {
            pthread_detach(state->thread);
            state->joined = true;
        }
    }
    delete static_cast<Handle*>(thread);
}

uint32_t CurrentThreadId() {
    if (t_threadId == 0) t_threadId = NextThreadId();
    return t_threadId;
}

}  // namespace plat
