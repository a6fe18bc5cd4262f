#include "driver/api/startup.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "driver/api/api_request.h"
#include "driver/api/handoff.h"
#include "driver/api/worker.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/diag/versions.h"
#include "platform/platform.h"

namespace {

enum InitStates : int { NotStarted, Starting, Ready };

constexpr uint32_t kInitPostPauseMs = 20;
constexpr int kInitPostRetries = 50;
constexpr uint32_t kInitWaitMs = 1000;
constexpr uint32_t kStartingPauseMs = 20;
constexpr int kStartingPauses = 50;
constexpr uint32_t kExitWaitMs = 60000;
constexpr uint32_t kWorkerLeaveMs = 5000;
constexpr size_t kDebugFileSize = 128;
constexpr const char* kVendorSection = "VendorInformation";

std::atomic<bool> DllAttached{false};
std::atomic<int> InitState{NotStarted};
std::atomic<uint32_t> WorkerThreadIdCell{0};
plat::ThreadHandle WorkerHandle = nullptr;

void JoinPath(const char* dir, const char* name, char* out, size_t outSize) {
    std::snprintf(out, outSize, "%s%c%s", dir, plat::PathSeparator(), name);
}

// Reads DebugFile and DebugLevel; leaves logging off when the Windows
// directory is too long for the file names.
void ReadDebugSettings() {
    char dir[kWindowsDirectorySize];
    ReadWindowsDirectory(dir);
    if (std::strlen(dir) >= kWindowsDirectoryTooLong) return;
    char ini[kWindowsDirectorySize + 16];
    char defaultLog[kWindowsDirectorySize + 20];
    JoinPath(dir, "QUARLEX.INI", ini, sizeof ini);
    JoinPath(dir, "DebugRP1210.txt", defaultLog, sizeof defaultLog);
    char debugFile[kDebugFileSize];
    plat::ReadProfileString(kVendorSection, "DebugFile", defaultLog, debugFile, sizeof debugFile, ini);
    char timeText[32];
    plat::FormatLocalTime("_%Y_%m_%d_%H_%M_%S", timeText, sizeof timeText);
    char logPath[kLogPathSize];
    BuildLogPath(debugFile, timeText, logPath, sizeof logPath);
    SetLogPath(logPath);
    SetDebugLevel(plat::ReadProfileInt(kVendorSection, "DebugLevel", 0, ini));
}

// Makes a worker that will not be used end without touching anything, and
// forgets its handle.
void GiveUpWorker(uint32_t threadId) {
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

bool PostInit(HandOff* handOff, uint32_t threadId, InitRequest* init) {
    // The new thread has no message queue until it runs; retry for about a second.
    for (int attempt = 0; attempt <= kInitPostRetries; ++attempt) {
        if (PostHandOff(handOff, threadId, MSG_INIT, init)) return true;
        PauseOnHandOff(handOff, kInitPostPauseMs);
    }
    return false;
}

int16_t StartDriver() {
    if (GetStartTick() == 0) SetStartTick(plat::TickCount());
    uint32_t generation = NewWorkerGeneration();
    uint32_t threadId = 0;
    WorkerHandle = plat::CreateWorkerThread(WorkerMain, reinterpret_cast<void*>(uintptr_t{generation}), &threadId);
    if (WorkerHandle != nullptr) {
        WorkerThreadIdCell.store(threadId);
        plat::SetThreadAboveNormal(WorkerHandle);
    }
    ReadDebugSettings();
    if (WorkerHandle == nullptr) {
        AbandonWorkerGeneration();
        InitState.store(NotStarted);
        return RETURN_ERROR(128, "Could not create TASK.");
    }
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) return FailStartup(threadId, nullptr, 142, "Could not Create Semaphore");
    InitRequest init;
    if (!PostInit(handOff, threadId, &init)) {
        return FailStartup(threadId, handOff, 142, "Post message INIT to tread failed");
    }
    if (!WaitHandOff(handOff, kInitWaitMs)) {
        // The worker frees the abandoned hand-off if it ever reaches it.
        return FailStartup(threadId, nullptr, 142, "Timeout waiting for Thread Init");
    }
    DebugLog(1, "%s Date:08/18/15", kDllVersionText);
    DebugLog(1, "Tread Init");
    if (init.TimerStarted) DebugLog(1, "Timer started");
    EndHandOff(handOff);
    InitState.store(Ready);
    return 0;
}

int16_t WaitForOtherStartup() {
    plat::Semaphore pause = plat::CreateSemaphoreObject(0, 10);
    if (pause == nullptr) return RETURN_ERROR(142, "Could not Create Semaphore");
    for (int i = 0; i < kStartingPauses && InitState.load() != Ready; ++i) {
        plat::WaitSemaphoreObject(pause, kStartingPauseMs);
    }
    plat::CloseSemaphoreObject(pause);
    return InitState.load() == Ready ? 0 : 128;
}

void StopWorker() {
    uint32_t threadId = WorkerThreadIdCell.load();
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) {
        plat::PostToThread(threadId, MSG_EXIT, 0, 0);
    } else if (!PostHandOff(handOff, threadId, MSG_EXIT, nullptr)) {
        EndHandOff(handOff);
    } else if (WaitHandOff(handOff, kExitWaitMs)) {
        EndHandOff(handOff);
    }
    plat::WaitForExitingThread(WorkerHandle, kWorkerLeaveMs);
    uint32_t exitCode = 0;
    plat::GetThreadExitCode(WorkerHandle, &exitCode);
    plat::CloseThreadHandle(WorkerHandle);
    WorkerHandle = nullptr;
}

}  // namespace

bool IsDllAttached() { return DllAttached.load(std::memory_order_acquire); }

uint32_t WorkerThreadId() { return WorkerThreadIdCell.load(std::memory_order_acquire); }

int16_t EnsureInitialized() {
    int state = InitState.load();
    if (state == Ready) return 0;
    if (state == NotStarted && InitState.compare_exchange_strong(state, Starting)) return StartDriver();
    if (state == Ready) return 0;
    return WaitForOtherStartup();
}

void ReadWindowsDirectory(char (&out)[kWindowsDirectorySize]) {
    if (plat::GetEnvironmentText("windir", out, sizeof out)) return;
    if (plat::GetSystemWindowsDirectory(out, sizeof out) == 0) out[0] = '\0';
}

bool DriverIniPath(char* out, size_t outSize) {
    char dir[kWindowsDirectorySize];
    ReadWindowsDirectory(dir);
    out[0] = '\0';
    if (std::strlen(dir) >= kWindowsDirectoryTooLong) return false;
    JoinPath(dir, "QUARLEX.INI", out, outSize);
    return true;
}

void BuildLogPath(const char* debugFile, const char* timeText, char* out, size_t outSize) {
    size_t length = std::strlen(debugFile);
    if (length <= 4) {
        std::snprintf(out, outSize, "%s", debugFile);
        return;
    }
    std::snprintf(out, outSize, "%.*s%s%s", static_cast<int>(length - 4), debugFile, timeText,
                  debugFile + length - 4);
}

void DriverProcessAttach() {
    InitState.store(NotStarted);
    ResetAllTables();
    ResetDebugLog();
    SetDebugLevel(0);
    DllAttached.store(true, std::memory_order_release);
}

void DriverProcessDetach() {
    DebugLogFinal("%0.3fs RP1210 DLL Detach", ElapsedSeconds());
    DllAttached.store(false, std::memory_order_release);
    if (WorkerHandle != nullptr) StopWorker();
    InitState.store(NotStarted);
}
