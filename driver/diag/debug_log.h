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

// Forgets the open file and the first-open state (process detach and tests).
void ResetDebugLog();
