#include "driver/api/startup.h"

#include <atomic>
#include <cstring>

#include "driver/api/handoff.h"
#include "driver/api/wait_limits.h"
#include "driver/api/worker.h"
#include "driver/connections/driver_ini.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/diag/versions.h"
#include "driver/requests/api_request.h"
#include "driver/requests/dll_attached.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace {

enum InitStates : int { NotStarted, Starting, Ready };

constexpr int kInitPostRetries = 50;
constexpr uint32_t kStartingPauseMs = 20;
constexpr int kStartingPauses = 50;
constexpr int32_t kPauseSemaphoreMaximum = 10;
constexpr uint32_t kWorkerLeaveMs = 5000;
constexpr size_t kDebugFileSize = 128;
constexpr const char* kVendorSection = "VendorInformation";

std::atomic<int> InitState{NotStarted};
std::atomic<uint32_t> WorkerThreadIdCell{0};
std::atomic<bool> FailWorkerStart{false};
plat::ThreadHandle WorkerHandle = nullptr;

// Reads DebugFile, DebugFileSize and DebugLevel; leaves logging off when the
// Windows directory is too long for the file names.
void ReadDebugSettings() {
    char dir[kWindowsDirectorySize];
    ReadWindowsDirectory(dir);
    if (std::strlen(dir) >= kWindowsDirectoryTooLong) return;
    char ini[kWindowsDirectorySize + 16];
    char defaultLog[kWindowsDirectorySize + 20];
    PathInDirectory(dir, kDriverIniName, ini, sizeof ini);
    PathInDirectory(dir, "DebugRP1210.txt", defaultLog, sizeof defaultLog);
    char debugFile[kDebugFileSize];
    plat::ReadProfileString(kVendorSection, "DebugFile", defaultLog, debugFile, sizeof debugFile, ini);
    char timeText[32];
    plat::FormatLocalTime("_%Y_%m_%d_%H_%M_%S", timeText, sizeof timeText);
    char logPath[kLogPathSize];
    BuildLogPath(debugFile, timeText, logPath, sizeof logPath);
    SetLogPath(logPath);
    SetLogSizeLimitKb(plat::ReadProfileInt(kVendorSection, "DebugFileSize", kDefaultDebugFileSizeKb, ini));
    SetDebugLevel(plat::ReadProfileInt(kVendorSection, "DebugLevel", 0, ini));
}

// Makes a worker that will not be used end without touching anything, and
// forgets its handle. It may still be starting, or run on after an unload:
// the library's code stays for it until it is out.
void GiveUpWorker(uint32_t threadId) {
    plat::KeepLibraryForThread(WorkerHandle);
    AbandonWorkerGeneration();
    plat::PostToThread(threadId, MSG_EXIT, 0, 0);
    plat::CloseThreadHandle(WorkerHandle);
    WorkerHandle = nullptr;
}

int16_t FailStartup(uint32_t threadId, HandOff* handOff, int16_t code, const char* text) {
    if (handOff != nullptr) EndHandOff(handOff);
    GiveUpWorker(threadId);
    InitState.store(NotStarted);
    return RETURN_ERROR(code, "%s", text);
}

// The new thread has no message queue until it runs: the start-up waits for
// the queue (as long as for the answer), so that its first post is taken at
// once. A post refused all the same is retried for about a second.
bool PostInit(HandOff* handOff, uint32_t threadId) {
    plat::WaitForThreadQueue(WorkerHandle, WaitLimitMs(WaitLimit::Init));
    for (int attempt = 0; attempt <= kInitPostRetries; ++attempt) {
        if (PostHandOff(handOff, threadId, MSG_INIT)) return true;
        DebugLog(2, "   Post INIT refused, retry %d", attempt + 1);
        PauseOnHandOff(handOff, WaitLimitMs(WaitLimit::InitPostPause));
    }
    return false;
}

int16_t StartDriver() {
    if (GetStartTick() == 0) SetStartTick(plat::TickCount());
    uint32_t generation = NewWorkerGeneration();
    uint32_t threadId = 0;
    WorkerHandle =
        FailWorkerStart.exchange(false)
            ? nullptr
            : plat::CreateWorkerThread(WorkerMain, reinterpret_cast<void*>(uintptr_t{generation}), &threadId);
    if (WorkerHandle != nullptr) {
        WorkerThreadIdCell.store(threadId);
        plat::SetThreadAboveNormal(WorkerHandle);
    }
    ReadDebugSettings();
    if (WorkerHandle == nullptr) {
        AbandonWorkerGeneration();
        InitState.store(NotStarted);
        return RETURN_ERROR(ERR_DLL_NOT_INITIALIZED, "Could not create TASK.");
    }
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) {
        return FailStartup(threadId, nullptr, ERR_HARDWARE_NOT_RESPONDING, "Could not Create Semaphore");
    }
    const InitRequest* init = PlaceRequest(handOff, InitRequest{});
    if (!PostInit(handOff, threadId)) {
        return FailStartup(threadId, handOff, ERR_HARDWARE_NOT_RESPONDING, "Post message INIT to tread failed");
    }
    if (!WaitHandOff(handOff, WaitLimitMs(WaitLimit::Init))) {
        // Withdrawn, or left to the worker if it has taken it.
        return FailStartup(threadId, nullptr, ERR_HARDWARE_NOT_RESPONDING, "Timeout waiting for Thread Init");
    }
    bool timerStarted = init->TimerStarted;
    EndHandOff(handOff);
    DebugLog(1, "%s Date:08/18/15", kDllVersionText);
    DebugLog(1, "Tread Init");
    if (timerStarted) DebugLog(1, "Timer started");
    InitState.store(Ready);
    return 0;
}

int16_t WaitForOtherStartup() {
    plat::Semaphore pause = plat::CreateSemaphoreObject(0, kPauseSemaphoreMaximum);
    if (pause == nullptr) return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Could not Create Semaphore");
    for (int i = 0; i < kStartingPauses && InitState.load() != Ready; ++i) {
        plat::WaitSemaphoreObject(pause, kStartingPauseMs);
    }
    plat::CloseSemaphoreObject(pause);
    return InitState.load() == Ready ? 0 : ERR_DLL_NOT_INITIALIZED;
}

// Posts MSG_EXIT and waits at most waitMs for the worker's answer; false
// only when that wait ran out (without a semaphore, or when the post is
// refused, nothing is waited for).
bool AskWorkerToExit(uint32_t threadId, uint32_t waitMs) {
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) {
        plat::PostToThread(threadId, MSG_EXIT, 0, 0);
        return true;
    }
    if (!PostHandOff(handOff, threadId, MSG_EXIT)) {
        EndHandOff(handOff);
        return true;
    }
    if (!WaitExitHandOff(handOff, waitMs)) return false;
    EndHandOff(handOff);
    return true;
}

// Detach returns within the exit limit whatever the worker does: a worker
// still busy then (a PassThruClose that hangs, or one that cannot finish
// while the loader holds its lock) is abandoned and leaves the tables alone
// when it comes back. The library's code stays mapped until the worker is out
// of it, whether it answers in time or not.
void StopWorker() {
    const uint32_t limit = plat::UnloadWaitLimitMs(WaitLimitMs(WaitLimit::Exit));
    const uint32_t start = plat::TickCount();
    plat::KeepLibraryForThread(WorkerHandle);
    if (!AskWorkerToExit(WorkerThreadIdCell.load(), limit)) AbandonWorkerGeneration();
    uint32_t spent = plat::TickCount() - start;
    uint32_t left = spent < limit ? limit - spent : 0;
    plat::WaitForExitingThread(WorkerHandle, left < kWorkerLeaveMs ? left : kWorkerLeaveMs);
    uint32_t exitCode = 0;
    plat::GetThreadExitCode(WorkerHandle, &exitCode);
    plat::CloseThreadHandle(WorkerHandle);
    WorkerHandle = nullptr;
}

}  // namespace

void FailNextWorkerStart() { FailWorkerStart.store(true); }

uint32_t WorkerThreadId() { return WorkerThreadIdCell.load(std::memory_order_acquire); }

int16_t EnsureInitialized() {
    int state = InitState.load();
    if (state == Ready) return 0;
    if (state == NotStarted && InitState.compare_exchange_strong(state, Starting)) return StartDriver();
    if (state == Ready) return 0;
    return WaitForOtherStartup();
}

void DriverProcessAttach() {
    InitState.store(NotStarted);
    ResetAllTables();
    ResetDebugLog();
    SetDebugLevel(0);
    SetDllAttached(true);
}

// At the end of the process the worker is gone with the other threads (or
// ends with them): nothing is waited for, and the devices end with the process.
void DriverProcessDetach(bool processEnding) {
    DebugLogFinal("%0.3fs RP1210 DLL Detach", ElapsedSeconds());
    SetDllAttached(false);
    if (WorkerHandle != nullptr && processEnding) {
        AbandonWorkerGeneration();
        plat::CloseThreadHandle(WorkerHandle);
        WorkerHandle = nullptr;
    }
    if (WorkerHandle != nullptr) StopWorker();
    ReleaseHandOffStorage();
    InitState.store(NotStarted);
}
