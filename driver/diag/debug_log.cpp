#include "driver/diag/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace {

// Guards the file and the path: lines come from the worker and from
// application threads, and each one must reach the file whole. Built at
// first use and never destroyed: the C runtime of a DLL runs the
// destructors of statics at every detach, and their constructors again when
// the image is attached anew, while a worker that an unload gave up on may
// still take the lock.
std::mutex& LogMutex() {
    alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
    static std::mutex* const lock = new (storage) std::mutex;
    return *lock;
}
FILE* LogFile = nullptr;
// The first opening of a process empties the file; later ones append, so a
// line written after the detach line has closed the file loses nothing.
bool OpenedBefore = false;
char LogPath[kLogPathSize] = {};
std::atomic<int32_t> DebugLevel{0};
std::atomic<uint32_t> StartTick{0};

constexpr size_t kLineBufferSize = 2048;
constexpr int kDumpMaxBytes = 20;
constexpr size_t kDumpMaxText = 120;

bool OpenLogLocked() {
    if (LogFile != nullptr) return true;
    if (LogPath[0] == '\0') return false;
    LogFile = std::fopen(LogPath, OpenedBefore ? "a" : "w");
    if (LogFile == nullptr) return false;
    OpenedBefore = true;
    return true;
}

// Formats the line first, so that it is written with a single write.
void WriteLine(bool closeAfter, const char* format, va_list args) {
    char line[kLineBufferSize];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(line, sizeof line - 1, format, copy);
    va_end(copy);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
    line[length] = '\n';
    std::lock_guard<std::mutex> lock(LogMutex());
    if (OpenLogLocked()) {
        std::fwrite(line, 1, length + 1, LogFile);
        std::fflush(LogFile);
    }
    if (closeAfter && LogFile != nullptr) {
        std::fclose(LogFile);
        LogFile = nullptr;
    }
}

}  // namespace

void SetDebugLevel(int32_t level) { DebugLevel.store(level, std::memory_order_relaxed); }
int32_t GetDebugLevel() { return DebugLevel.load(std::memory_order_relaxed); }

void SetLogPath(const char* path) {
    std::lock_guard<std::mutex> lock(LogMutex());
    std::snprintf(LogPath, sizeof LogPath, "%s", path);
}

void BuildLogPath(const char* debugFile, const char* timeText, char* out, size_t outSize) {
    size_t length = std::strlen(debugFile);
    if (length <= 4) {
        std::snprintf(out, outSize, "%s", debugFile);
        return;
    }
    std::snprintf(out, outSize, "%.*s%s%s", static_cast<int>(length - 4), debugFile, timeText, debugFile + length - 4);
}

void DebugLog(int level, const char* format, ...) {
    int32_t current = GetDebugLevel();
    if (current == 0 || current < level) return;
    va_list args;
    va_start(args, format);
    WriteLine(false, format, args);
    va_end(args);
}

void DebugLogFinal(const char* format, ...) {
    if (GetDebugLevel() != 0) {
        va_list args;
        va_start(args, format);
        WriteLine(true, format, args);
        va_end(args);
    }
    std::lock_guard<std::mutex> lock(LogMutex());
    if (LogFile != nullptr) {
        std::fclose(LogFile);
        LogFile = nullptr;
    }
}

void DumpCommandBytes(const void* buffer, int16_t size) {
    if (GetDebugLevel() == 0) return;
    int n = size < kDumpMaxBytes ? size : kDumpMaxBytes;
    if (buffer == nullptr || n < 0) n = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    char text[kDumpMaxText + 8] = {};
    size_t length = 0;
    for (int i = 0; i < n && length < kDumpMaxText; ++i) {
        length += std::snprintf(text + length, sizeof text - length, "0x%x ", bytes[i]);
    }
    DebugLog(1, "   %s", text);
}

void SetStartTick(uint32_t tick) { StartTick.store(tick, std::memory_order_relaxed); }
uint32_t GetStartTick() { return StartTick.load(std::memory_order_relaxed); }

double ElapsedSeconds() {
    uint32_t elapsed = plat::TickCount() - GetStartTick();
    return elapsed / 1000.0;
}

void ResetDebugLog() {
    std::lock_guard<std::mutex> lock(LogMutex());
    if (LogFile != nullptr) std::fclose(LogFile);
    LogFile = nullptr;
    OpenedBefore = false;
    LogPath[0] = '\0';
}
