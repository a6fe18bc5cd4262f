// Worker threads over CreateThread and their thread handles.
#include <windows.h>

#include "platform/platform.h"

namespace plat {
namespace {

struct StartArgs {
    ThreadEntry entry;
    void* param;
};

// CreateThread wants a stdcall routine returning DWORD.
DWORD WINAPI ThreadMain(LPVOID arg) {
    StartArgs args = *static_cast<StartArgs*>(arg);
    delete static_cast<StartArgs*>(arg);
    return args.entry(args.param);
}

}  // namespace

ThreadHandle CreateWorkerThread(ThreadEntry entry, void* param, uint32_t* threadId) {
    if (entry == nullptr) return nullptr;
    auto* args = new StartArgs{entry, param};
    DWORD id = 0;
    // Created suspended, so that the id is stored before the thread runs.
    HANDLE thread = CreateThread(nullptr, 0, ThreadMain, args, CREATE_SUSPENDED, &id);
    if (thread == nullptr) {
        delete args;
        return nullptr;
    }
    if (threadId != nullptr) *threadId = id;
    ResumeThread(thread);
    return thread;
}

bool SetThreadAboveNormal(ThreadHandle thread) {
    return thread != nullptr && SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    return thread != nullptr && WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
}

bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
    // Asking whether the thread has ended first keeps an exit code of 259
    // (STILL_ACTIVE) from reading as "still running".
    if (thread == nullptr || WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (!GetExitCodeThread(thread, &code)) return false;
    if (exitCode != nullptr) *exitCode = code;
    return true;
}

void CloseThreadHandle(ThreadHandle thread) {
    if (thread != nullptr) CloseHandle(thread);
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace plat
