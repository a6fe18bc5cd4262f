// Thread message queues and thread timers: the Windows queue itself. A timer
// made with SetTimer(NULL, ...) delivers WM_TIMER with our TIMERPROC, which
// DispatchMessageA calls; the TIMERPROC finds the caller's callback by id.
#include <windows.h>

#include "platform/platform.h"

namespace plat {
namespace {

constexpr size_t kMaximumTimers = 32;

// Windows ends a thread's timers with the thread, but cannot tell us: a slot
// names its owner, so that slots of ended threads can be taken again.
struct TimerSlot {
    uintptr_t id;
    TimerCallback callback;
    DWORD owner;
};

// A static lock: a worker that an unload gave up on may still take it after
// detach.
StaticLock g_timerLock;
TimerSlot g_timers[kMaximumTimers];

TimerCallback FindTimerCallback(uintptr_t id) {
    DWORD self = GetCurrentThreadId();
    StaticLockHold guard(g_timerLock);
    for (const TimerSlot& slot : g_timers) {
        if (slot.id == id && slot.owner == self) return slot.callback;
    }
    return nullptr;
}

void CALLBACK TimerTrampoline(HWND window, UINT message, UINT_PTR id, DWORD time) {
    TimerCallback callback = FindTimerCallback(id);
    if (callback != nullptr) callback(reinterpret_cast<uintptr_t>(window), message, id, time);
}

bool ThreadHasEnded(DWORD threadId) {
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
    if (thread == nullptr) return true;
    bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// A slot for a new timer with this id (called under the lock): the slot that
// already holds the id (its timer is gone, or Windows would not reuse the id),
// else a free one, else one whose thread has ended.
TimerSlot* SlotForTimer(uintptr_t id) {
    for (TimerSlot& slot : g_timers) {
        if (slot.id == id) return &slot;
    }
    for (TimerSlot& slot : g_timers) {
        if (slot.id == 0) return &slot;
    }
    for (TimerSlot& slot : g_timers) {
        if (ThreadHasEnded(slot.owner)) return &slot;
    }
    return nullptr;
}

}  // namespace

void EnsureMessageQueue() {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

bool PostToThread(uint32_t threadId, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    // No thread has id 0, but Wine delivers a post to id 0 to the caller's own
    // queue: refuse it here, as Windows does.
    if (threadId == 0) return false;
    return PostThreadMessageA(threadId, message, wParam, static_cast<LPARAM>(lParam)) != 0;
}

int GetThreadMessage(ThreadMessage* out) {
    if (out == nullptr) return -1;
    MSG msg{};
    BOOL result = GetMessageA(&msg, nullptr, 0, 0);
    if (result == -1) return -1;
    *out = ThreadMessage{msg.message, msg.wParam, static_cast<uintptr_t>(msg.lParam), nullptr, 0};
    if (msg.message == WM_TIMER) {
        out->timerId = msg.wParam;
        out->timerCallback = FindTimerCallback(msg.wParam);
    }
    return result == 0 ? 0 : 1;
}

void DispatchThreadMessage(const ThreadMessage* in) {
    if (in == nullptr) return;
    MSG msg{};
    msg.message = in->message;
    msg.wParam = in->wParam;
    msg.lParam = static_cast<LPARAM>(in->lParam);
    msg.time = GetTickCount();
    DispatchMessageA(&msg);
}

uintptr_t StartThreadTimer(uint32_t periodMs, TimerCallback callback) {
    if (callback == nullptr) return 0;
    StaticLockHold guard(g_timerLock);
    UINT_PTR id = SetTimer(nullptr, 0, periodMs, TimerTrampoline);
    if (id == 0) return 0;
    TimerSlot* slot = SlotForTimer(id);
    if (slot == nullptr) {
        KillTimer(nullptr, id);  // no room to remember its callback
        return 0;
    }
    *slot = TimerSlot{id, callback, GetCurrentThreadId()};
    return id;
}

bool StopThreadTimer(uintptr_t timerId) {
    if (timerId == 0) return false;
    // Under the lock, so that SetTimer cannot hand out the id again before
    // its slot is free. KillTimer refuses timers of other threads.
    StaticLockHold guard(g_timerLock);
    if (!KillTimer(nullptr, timerId)) return false;
    for (TimerSlot& slot : g_timers) {
        if (slot.id == timerId && slot.owner == GetCurrentThreadId()) slot = TimerSlot{0, nullptr, 0};
    }
    return true;
}

}  // namespace plat
