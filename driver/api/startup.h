// Load, lazy start-up and unload of the driver.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kWindowsDirectorySize = 128;  // at most 127 characters
// A Windows directory this long leaves no room for the file names: no INI
// file is read then.
constexpr size_t kWindowsDirectoryTooLong = 108;

// 0 when the driver is ready; starts it on the first call of a process.
int16_t EnsureInitialized();
// Id of the current worker thread, to which the exports post.
uint32_t WorkerThreadId();
// Test seam: the next start-up fails to create its worker thread.
void FailNextWorkerStart();

// The Windows directory: the environment variable "windir" (its first 127
// characters), else the system's Windows directory, else empty.
void ReadWindowsDirectory(char (&out)[kWindowsDirectorySize]);
// The driver INI file in the Windows directory; false (and empty) when the
// directory text is too long for it.
bool DriverIniPath(char* out, size_t outSize);
// The log path: the DebugFile value with the time text inserted before its
// last four characters (unchanged when it has four characters or fewer).
void BuildLogPath(const char* debugFile, const char* timeText, char* out, size_t outSize);
