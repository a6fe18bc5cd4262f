// Worker threads over CreateThread: a handle record shared by the creator and
// the running thread, so that a thread being let go can be given the module
// to hold until it has left the library's code.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace plat {
namespace {

// Where the thread is, as far as its module reference is concerned.
enum : int { kRunning, kKept, kLeft };

// What the creator's handle and the running thread share; the last of the
// two to let go deletes it.
struct ThreadRecord {
    ThreadEntry entry = nullptr;
    void* param = nullptr;
    HANDLE thread = nullptr;
    // Set once the thread has its message queue; closed with the record.
    HANDLE queueReady = nullptr;
    std::atomic<int> owners{2};
    std::atomic<int> phase{kRunning};
    HMODULE module = nullptr;  // written before phase becomes kKept
};

void DeleteRecord(ThreadRecord* record) {
    if (record->queueReady != nullptr) CloseHandle(record->queueReady);
    delete record;
}

void LetGo(ThreadRecord* record) {
    if (record->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteRecord(record);
}

// CreateThread wants a stdcall routine returning DWORD. The thread's queue
// comes first, so that its creator can wait for it instead of having posts
// refused. A thread that was given the module ends with
// FreeLibraryAndExitThread: the module may be unloaded by that call, which
// never comes back into it.
DWORD WINAPI ThreadMain(LPVOID arg) {
    auto* record = static_cast<ThreadRecord*>(arg);
    EnsureMessageQueue();
    SetEvent(record->queueReady);
    DWORD code = record->entry(record->param);
    HMODULE kept = nullptr;
    if (record->phase.exchange(kLeft, std::memory_order_acq_rel) == kKept) kept = record->module;
    LetGo(record);
    if (kept != nullptr) FreeLibraryAndExitThread(kept, code);
    return code;
}

ThreadRecord* RecordOf(ThreadHandle thread) { return static_cast<ThreadRecord*>(thread); }

}  // namespace

ThreadHandle CreateWorkerThread(ThreadEntry entry, void* param, uint32_t* threadId) {
    if (entry == nullptr) return nullptr;
    auto* record = new ThreadRecord;
    record->entry = entry;
    record->param = param;
    record->queueReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    // Created suspended, so that the id is stored before the thread runs.
    if (record->queueReady != nullptr) {
        record->thread = CreateThread(nullptr, 0, ThreadMain, record, CREATE_SUSPENDED, &id);
    }
    if (record->thread == nullptr) {
        DeleteRecord(record);
        return nullptr;
    }
    if (threadId != nullptr) *threadId = id;
    ResumeThread(record->thread);
    return record;
}

bool SetThreadAboveNormal(ThreadHandle thread) {
    return thread != nullptr && SetThreadPriority(RecordOf(thread)->thread, THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

bool WaitForThreadQueue(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) return false;
    // A thread that ends first never gets its queue.
    HANDLE either[] = {RecordOf(thread)->queueReady, RecordOf(thread)->thread};
    DWORD woken = WaitForMultipleObjects(2, either, FALSE, timeoutMs);
    return woken == WAIT_OBJECT_0 || WaitForSingleObject(either[0], 0) == WAIT_OBJECT_0;
}

bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    return thread != nullptr && WaitForSingleObject(RecordOf(thread)->thread, timeoutMs) == WAIT_OBJECT_0;
}

bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode) {
    // Asking whether the thread has ended first keeps an exit code of 259
    // (STILL_ACTIVE) from reading as "still running".
    if (thread == nullptr || WaitForSingleObject(RecordOf(thread)->thread, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (!GetExitCodeThread(RecordOf(thread)->thread, &code)) return false;
    if (exitCode != nullptr) *exitCode = code;
    return true;
}

void CloseThreadHandle(ThreadHandle thread) {
    if (thread == nullptr) return;
    CloseHandle(RecordOf(thread)->thread);
    LetGo(RecordOf(thread));
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

namespace {

// Pins every library the module imports, for the rest of the process. A
// reference taken inside the unload's detach keeps the module, not what it
// imports: the loader has counted those down already, and counts them down
// again when the kept module goes; the image (and a load of the driver that
// finds it still mapped) would be left calling into unmapped code. Pinned
// libraries (system ones: KERNEL32, USER32, ADVAPI32, msvcrt) stay whatever
// their counts say.
void PinImports(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; entry->Name != 0; ++entry) {
        HMODULE pinned = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, reinterpret_cast<LPCSTR>(base + entry->Name), &pinned);
    }
}

}  // namespace

// Taking the reference inside the unload's detach is what keeps the image:
// the loader unmaps a module only when its count is still 0 after detach.
void KeepLibraryForThread(ThreadHandle thread) {
    ThreadRecord* record = RecordOf(thread);
    if (record == nullptr || record->phase.load(std::memory_order_acquire) != kRunning) return;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ThreadMain), &module)) {
        return;
    }
    PinImports(module);
    record->module = module;
    int running = kRunning;
    if (!record->phase.compare_exchange_strong(running, kKept, std::memory_order_acq_rel)) {
        // The thread left its entry on its own a moment ago (its queue
        // failed): it will not give the reference back, so it goes now.
        FreeLibrary(module);
    }
}

}  // namespace plat
