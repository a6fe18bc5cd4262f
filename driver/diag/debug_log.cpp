#include "driver/diag/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Guards the file and the path: lines come from the worker and from
// application threads, and each one must reach the file whole. A static
// lock: a worker that an unload gave up on may still take it after detach.
plat::StaticLock LogLock;
FILE* LogFile = nullptr;
// The first opening of a process empties the file; later ones append, so a
// line written after the detach line has closed the file loses nothing.
bool OpenedBefore = false;
char LogPath[kLogPathSize] = {};
constexpr uint64_t kBytesPerKb = 1024;
// Bytes in the open file, and the most it may hold.
uint64_t LogBytes = 0;
uint64_t LogLimitBytes = kDefaultDebugFileSizeKb * kBytesPerKb;
std::atomic<int32_t> DebugLevel{0};
std::atomic<uint32_t> StartTick{0};

constexpr size_t kLineBufferSize = 2048;
constexpr int kDumpMaxBytes = 20;
constexpr size_t kDumpMaxText = 120;
constexpr char kOldLogMark[] = "_old";
constexpr size_t kOldLogPathSize = kLogPathSize + sizeof kOldLogMark;
// The part of a log name that keeps its place at the end (".txt").
constexpr size_t kLogNameEnd = 4;

uint64_t LimitBytes(int32_t kb) { return (kb < 1 ? kDefaultDebugFileSizeKb : static_cast<uint64_t>(kb)) * kBytesPerKb; }

// Where the file ends, as the file counts it (a text file on Windows writes
// two bytes per line feed); fallback when it cannot be told.
uint64_t EndOf(FILE* file, uint64_t fallback) {
    long at = std::ftell(file);
    return at >= 0 ? static_cast<uint64_t>(at) : fallback;
}

bool OpenLogLocked() {
    if (LogFile != nullptr) return true;
    if (LogPath[0] == '\0') return false;
    LogFile = std::fopen(LogPath, OpenedBefore ? "a" : "w");
    if (LogFile == nullptr) return false;
    LogBytes = OpenedBefore && std::fseek(LogFile, 0, SEEK_END) == 0 ? EndOf(LogFile, 0) : 0;
    OpenedBefore = true;
    return true;
}

// The full file goes to its old name, replacing the one renamed before, and
// a new file begins. Where the rename is refused (the old name cannot be
// replaced, or a viewer holds the file), the file is emptied instead: the
// disk stays bounded, and the newest lines are still those written next.
void StartNewFileLocked() {
    std::fclose(LogFile);
    char old[kOldLogPathSize];
    OldLogPath(LogPath, old, sizeof old);
    std::remove(old);
    std::rename(LogPath, old);
    LogFile = std::fopen(LogPath, "w");
    LogBytes = 0;
}

void WriteLocked(const char* line, size_t bytes) {
    if (!OpenLogLocked()) return;
    if (LogBytes > 0 && LogBytes + bytes > LogLimitBytes) {
        StartNewFileLocked();
        if (LogFile == nullptr) return;
    }
    std::fwrite(line, 1, bytes, LogFile);
    std::fflush(LogFile);
    LogBytes = EndOf(LogFile, LogBytes + bytes);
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
    plat::StaticLockHold lock(LogLock);
    WriteLocked(line, length + 1);
    if (closeAfter && LogFile != nullptr) {
        std::fclose(LogFile);
        LogFile = nullptr;
    }
}

}  // namespace

void SetDebugLevel(int32_t level) { DebugLevel.store(level, std::memory_order_relaxed); }
int32_t GetDebugLevel() { return DebugLevel.load(std::memory_order_relaxed); }

void SetLogPath(const char* path) {
    plat::StaticLockHold lock(LogLock);
    std::snprintf(LogPath, sizeof LogPath, "%s", path);
}

void SetLogSizeLimitKb(int32_t kb) {
    plat::StaticLockHold lock(LogLock);
    LogLimitBytes = LimitBytes(kb);
}

void OldLogPath(const char* path, char* out, size_t outSize) {
    size_t length = std::strlen(path);
    if (length <= kLogNameEnd) {
        std::snprintf(out, outSize, "%s%s", path, kOldLogMark);
        return;
    }
    BuildLogPath(path, kOldLogMark, out, outSize);
}

void BuildLogPath(const char* debugFile, const char* timeText, char* out, size_t outSize) {
    size_t length = std::strlen(debugFile);
    if (length <= kLogNameEnd) {
        std::snprintf(out, outSize, "%s", debugFile);
        return;
    }
    std::snprintf(out, outSize, "%.*s%s%s", static_cast<int>(length - kLogNameEnd), debugFile, timeText,
                  debugFile + length - kLogNameEnd);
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
    plat::StaticLockHold lock(LogLock);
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
    plat::StaticLockHold lock(LogLock);
    if (LogFile != nullptr) std::fclose(LogFile);
    LogFile = nullptr;
    OpenedBefore = false;
    LogPath[0] = '\0';
    LogBytes = 0;
    LogLimitBytes = LimitBytes(kDefaultDebugFileSizeKb);
}
