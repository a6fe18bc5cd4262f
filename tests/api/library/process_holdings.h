// What a process holds of the system, counted the way a leak would show:
// open handles (Windows) or descriptors and memory mappings (Linux), threads,
// and the heap bytes in use (Linux; mappings and heap without sanitizers). A
// count that cannot be taken reads -1.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <malloc.h>

#include <cstdio>
#endif

namespace holdings {

#if defined(_WIN32)

// Handle values are multiples of 4; a process of this test never holds
// anywhere near 16384 handles, so the scan sees every one it has.
constexpr uintptr_t kHandleScanEnd = 0x10000;

// Every handle value that the handle table answers for. (Wine does not count
// handles for GetProcessHandleCount.)
inline long long OpenHandles() {
    long long count = 0;
    for (uintptr_t value = 4; value < kHandleScanEnd; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// The value a new handle gets: the lowest free slot of the table, which
// climbs while handles are left open.
inline long long NextHandleValue() {
    HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (probe == nullptr) return -1;
    long long value = static_cast<long long>(reinterpret_cast<uintptr_t>(probe));
    CloseHandle(probe);
    return value;
}

inline long long Threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    long long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

#else

// Entries of a /proc directory, without "." and "..".
inline long long Entries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return -1;
    long long count = 0;
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(d);
    return count;
}

// The descriptors open besides the one that reads the directory.
inline long long Descriptors() { return Entries("/proc/self/fd") - 1; }
inline long long Threads() { return Entries("/proc/self/task"); }

// Memory mappings. Sanitizers map memory of their own for every thread and
// library (the build says so): not counted then.
inline long long Mappings() {
#if defined(QUARLEX_SANITIZED)
    return -1;
#else
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return -1;
    long long lines = 0;
    for (int c = std::fgetc(maps); c != EOF; c = std::fgetc(maps)) lines += c == '\n' ? 1 : 0;
    std::fclose(maps);
    return lines;
#endif
}

// Bytes the allocator has handed out and not had back. Sanitizers bring
// allocators of their own, which this does not see (the build says so).
inline long long HeapInUse() {
#if defined(QUARLEX_SANITIZED)
    return -1;
#else
    struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

#endif

}  // namespace holdings
