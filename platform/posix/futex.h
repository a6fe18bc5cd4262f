// What the POSIX half's semaphores and message queues sleep, wake and poll
// with: Linux futex calls on one 32-bit word, the monotonic clock in
// nanoseconds, and the pause of a bounded poll.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat::posix {

// Nanoseconds on CLOCK_MONOTONIC (the clock of std::chrono::steady_clock).
int64_t MonotonicNs();

// A deadline that never comes.
constexpr int64_t kNoDeadline = -1;

// Sleeps while *word holds expected, at most until deadlineNs on the
// monotonic clock (kNoDeadline: no limit). Returns false when the deadline
// has passed; true when woken, when the word did not hold expected, or on a
// spurious wake: the caller looks at the word again in every case.
bool FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadlineNs);

// Wakes at most count threads sleeping in FutexWait on word. Only the
// address is used: the word's memory may already be gone, in which case the
// kernel wakes nobody or a thread that then looks at its own word again.
void FutexWake(std::atomic<uint32_t>* word, int count);

// A pause between two looks of a poll, which lets the other hardware thread
// of the core run.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// False on a machine with one CPU, where a thread that polls only keeps the
// thread it waits for from running.
bool PollingHelps();

}  // namespace plat::posix
