// The driver's plain-text debug log. Every caller formats its whole line;
// lines from the worker and from application threads never interleave.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kLogPathSize = 208;  // at most 207 characters

// Level of the log: 0 = off, 1 = calls, results, errors and events, 2 or more
// = everything. A negative level writes only the detach line.
void SetDebugLevel(int32_t level);
int32_t GetDebugLevel();
// Path of the log file; takes effect when the file is next opened.
void SetLogPath(const char* path);
// Size limit of the log file when DebugFileSize is absent or below 1 (in KB,
// as the key counts): 64 MB, so that the file and the one renamed before it
// hold at most 128 MB.
constexpr int32_t kDefaultDebugFileSizeKb = 64 * 1024;
// Limits the log file to kb kilobytes (DebugFileSize; below 1 means the
// default). A line that would take the file past it first renames the file
// to the name of OldLogPath, replacing the one renamed before, and begins a
// new file: the newest lines are always kept, and the two files together
// never hold much more than twice the limit.
void SetLogSizeLimitKb(int32_t kb);
// Where a full log file goes: the path with "_old" inserted before its last
// four characters (appended when it has four characters or fewer), so
// C:\Windows\DebugRP1210_2015_08_18_14_05_09.txt goes to
// C:\Windows\DebugRP1210_2015_08_18_14_05_09_old.txt.
void OldLogPath(const char* path, char* out, size_t outSize);
// The log path: the DebugFile value with the time text inserted before its
// last four characters (unchanged when it has four characters or fewer).
void BuildLogPath(const char* debugFile, const char* timeText, char* out, size_t outSize);

// Writes one line when the level is on and at least `level`.
void DebugLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes one line whenever the level is not 0, then closes the file.
void DebugLogFinal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One level-1 line with the first (at most 20) bytes of a command buffer in hex.
void DumpCommandBytes(const void* buffer, int16_t size);

// An address as the log prints it with "%x": its low 32 bits.
inline unsigned LogAddress(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Origin of the "%0.3fs" time stamps (tick count of the first start-up).
void SetStartTick(uint32_t tick);
uint32_t GetStartTick();
// Seconds since the start tick, for the "%0.3fs" time stamps.
double ElapsedSeconds();

// Forgets the open file, the first-open state and the size limit (process
// detach and tests).
void ResetDebugLog();
