// The operating-system facilities the driver needs, declared once.
//
// Two halves implement this interface: platform/win32 (thin wrappers over the
// Win32 calls of the same name) and platform/posix (the same behaviour written
// on pthreads, POSIX files and dlopen). The build links exactly one. Driver code
// includes only this header for anything the operating system provides.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat {

// ---------------------------------------------------------------------------
// Threads and thread message queues
// ---------------------------------------------------------------------------

// First id of application-defined thread messages (WM_USER).
constexpr uint32_t kUserMessageBase = 0x400;
// Id of the message a thread timer generates (WM_TIMER).
constexpr uint32_t kTimerMessage = 0x113;
// Wait without limit.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

using ThreadHandle = void*;
using ThreadEntry = uint32_t (*)(void* param);
// A periodic timer's callback, called by DispatchThreadMessage on the thread
// that owns the timer. The four arguments are those of a Win32 TIMERPROC.
using TimerCallback = void (*)(uintptr_t window, uint32_t message, uintptr_t timerId, uint32_t time);

struct ThreadMessage {
    uint32_t message;
    uintptr_t wParam;
    uintptr_t lParam;
    // Set on timer messages: the callback that DispatchThreadMessage calls.
    TimerCallback timerCallback;
    uintptr_t timerId;
};

// Creates a thread running entry(param) at once and stores its id in
// *threadId before the thread runs. The thread is given its message queue
// before entry is called. Returns the handle, or nullptr on failure.
ThreadHandle CreateWorkerThread(ThreadEntry entry, void* param, uint32_t* threadId);
// Waits at most timeoutMs until a thread of CreateWorkerThread has its
// message queue, so that a first post to it is not refused; true when it has
// one (false at the limit, or when the thread has ended first).
bool WaitForThreadQueue(ThreadHandle thread, uint32_t timeoutMs);
// Raises the thread to above-normal priority; false when the system refuses
// (an unprivileged POSIX process may not raise its priority: that is not an error).
bool SetThreadAboveNormal(ThreadHandle thread);
// Waits at most timeoutMs for the thread to end; true when it has ended.
bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs);
// The thread's exit code; false while it is still running.
bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode);
// Releases the handle; the thread itself runs on.
void CloseThreadHandle(ThreadHandle thread);
// Id of the calling thread.
uint32_t CurrentThreadId();

// Gives the calling thread a message queue if it has none (PeekMessage).
void EnsureMessageQueue();
// Posts a message to a thread's queue. Fails (false) when the thread does not
// exist or has no message queue yet, exactly as PostThreadMessageA does.
bool PostToThread(uint32_t threadId, uint32_t message, uintptr_t wParam, uintptr_t lParam);
// Takes the next message of the calling thread's queue, waiting as long as
// needed. The timer message is generated only when the queue is empty and a
// timer of the thread is due. Returns 1 for a message, 0 when the queue has
// been told to quit, -1 on error.
int GetThreadMessage(ThreadMessage* msg);
// Runs what the message asks of the platform: for a timer message its
// callback; for any other message nothing.
void DispatchThreadMessage(const ThreadMessage* msg);
// Starts a periodic timer on the calling thread (which must have a queue).
// Returns its id, or 0 on failure.
uintptr_t StartThreadTimer(uint32_t periodMs, TimerCallback callback);
// Stops a timer of the calling thread; false when the id is unknown.
bool StopThreadTimer(uintptr_t timerId);

// ---------------------------------------------------------------------------
// Semaphores, time and sleeping
// ---------------------------------------------------------------------------

using Semaphore = void*;

enum class WaitResult { Signaled, TimedOut, Failed };

// An unnamed counting semaphore; nullptr on failure.
Semaphore CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount);
// Adds count; false (and no change) when the maximum would be exceeded.
bool ReleaseSemaphoreObject(Semaphore sem, int32_t count);
// Takes one unit, waiting at most timeoutMs (kInfinite: no limit).
WaitResult WaitSemaphoreObject(Semaphore sem, uint32_t timeoutMs);
void CloseSemaphoreObject(Semaphore sem);

// Milliseconds since an arbitrary origin, wrapping at 2^32 (GetTickCount).
uint32_t TickCount();
// Microseconds since an arbitrary origin from the finest monotonic clock the
// system has (QueryPerformanceCounter; CLOCK_MONOTONIC on POSIX). GetTickCount
// moves in steps of about 16 ms on Windows, too coarse to tell whether a
// 31 ms period has passed.
uint64_t MonotonicMicroseconds();
void SleepMs(uint32_t ms);
// Gives up the rest of the time slice (Sleep(0)).
void YieldThread();

// Local time now formatted with strftime conventions into out; returns the length.
size_t FormatLocalTime(const char* format, char* out, size_t outSize);

// ---------------------------------------------------------------------------
// Locks for the library's process-lifetime data
// ---------------------------------------------------------------------------

// A lock that is a zero word at load and needs neither construction nor
// destruction: no constructor runs when the image is attached again, no
// destructor at detach cuts off a thread that still takes it, and no record
// or handle of the threads runtime stands behind it for an unload to leave
// behind (an SRW lock on Windows, a futex word on POSIX). Not recursive.
struct StaticLock {
    std::atomic<uint32_t> word{0};
};

// Takes the lock, waiting as long as needed.
void LockStatic(StaticLock& lock);
void UnlockStatic(StaticLock& lock);

// Holds a StaticLock for a scope.
class StaticLockHold {
  public:
    explicit StaticLockHold(StaticLock& lock) : lock_(lock) { LockStatic(lock_); }
    ~StaticLockHold() { UnlockStatic(lock_); }
    StaticLockHold(const StaticLockHold&) = delete;
    StaticLockHold& operator=(const StaticLockHold&) = delete;

  private:
    StaticLock& lock_;
};

// ---------------------------------------------------------------------------
// Large blocks
// ---------------------------------------------------------------------------

// A zero-filled block of bytes straight from the system's pages
// (VirtualAlloc; mmap on POSIX): a page counts towards the process's memory
// only once it is written. nullptr when the system refuses.
void* AllocatePages(size_t bytes);
// Gives a block of AllocatePages back (nullptr is allowed).
void FreePages(void* block);

// ---------------------------------------------------------------------------
// Environment, directories and profile (INI) files
// ---------------------------------------------------------------------------

// Value of an environment variable into out (cut to outSize - 1); false when absent.
bool GetEnvironmentText(const char* name, char* out, size_t outSize);
// Sets an environment variable of this process (setenv, SetEnvironmentVariableA),
// seen by libraries loaded afterwards; false on failure.
bool SetEnvironmentText(const char* name, const char* value);
// The system's Windows directory (GetWindowsDirectoryA; /etc/quarlex on POSIX);
// returns its length, 0 on failure.
size_t GetSystemWindowsDirectory(char* out, size_t outSize);
// Separator used to join directory and file names ('\\' on Windows, '/' on POSIX).
char PathSeparator();
// True when the standard output is a terminal (a console on Windows), for tools
// that redraw their output in place.
bool StandardOutputIsTerminal();

// The file that path names, its last component compared without regard to
// ASCII letter case, as Windows file systems compare names: path itself when
// that file exists, else the first entry of its directory (in strcmp order)
// whose name differs from it only in letter case. Writes the path found into
// out and returns its length; 0 when no file matches or out is too small.
size_t FindFileIgnoringCase(const char* path, char* out, size_t outSize);

// GetPrivateProfileStringA: the value of key in section of the file, or the
// default when the file, the section or the key is missing. Sections and keys
// compare without regard to case; the first match wins; blanks around keys and
// values are dropped, as are quotes around a whole value. A value longer than
// outSize - 1 is cut to outSize - 1 characters. The file's name is found
// without regard to letter case (FindFileIgnoringCase). Returns the number of
// characters copied, without the NUL.
size_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* out, size_t outSize,
                         const char* path);
// GetPrivateProfileIntA: the leading decimal integer of the value (a leading
// minus sign is honoured), the default when the key is missing, 0 when the
// value does not start with a number.
int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);

// ---------------------------------------------------------------------------
// J2534 registrations and library loading
// ---------------------------------------------------------------------------

// One installed J2534 04.04 library as the system registers it (a registry key
// under Software\PassThruSupport.04.04, or a JSON file on POSIX). Texts are cut
// to fit and always NUL-terminated; a value that is absent has its flag clear.
struct PassThruRegistration {
    bool hasName;
    bool hasVendor;
    bool hasFunctionLibrary;
    char name[128];
    char vendor[128];
    char functionLibrary[260];
    // Where it is registered: the JSON file's path, or the registry key
    // ("HKLM\Software\PassThruSupport.04.04\<key>").
    char source[320];
    // Empty when the registration was read; else why it cannot be used (for a
    // file: its line and what is wrong there), and no value is set.
    char problem[160];
};

// Calls visit for every registration in the system's order until visit
// returns false: on POSIX the *.json files of ~/.passthru/, /etc/passthru/ and
// /usr/share/passthru/, each directory in file-name order (strcmp); on Windows
// the subkeys of Software\PassThruSupport.04.04 in key-name order, letter case
// ignored. A registration that cannot be read is visited too, with its problem.
void ForEachPassThruRegistration(bool (*visit)(const PassThruRegistration& reg, void* context), void* context);

using Library = void*;
// LoadLibraryA / dlopen; nullptr on failure.
Library LoadSharedLibrary(const char* path);
// GetProcAddress / dlsym; nullptr when the library lacks the name.
void* FindLibrarySymbol(Library lib, const char* name);
void FreeSharedLibrary(Library lib);
// The file name of an RP1210 implementation's library on this system
// ("QUARLEX" -> "QUARLEX.DLL" on Windows, "libQUARLEX.so" on POSIX), cut to
// outSize - 1; returns its length.
size_t SharedLibraryFileName(const char* implementation, char* out, size_t outSize);

// ---------------------------------------------------------------------------
// Window messages
// ---------------------------------------------------------------------------

// RegisterWindowMessageA: a message id unique to the name (0xC000 upwards);
// the same name always yields the same id. 0 on failure.
uint32_t RegisterNamedMessage(const char* name);
// PostMessageA to an application's window. On POSIX the window handle is a
// file descriptor that receives one record of three uint32_t (message, wParam,
// lParam) per message; a full pipe drops the message. False when not posted.
bool PostToWindow(uintptr_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

}  // namespace plat

// ---------------------------------------------------------------------------
// Provided by the driver, called by the platform's library load hooks
// (DllMain on Windows, a constructor and destructor on POSIX).
// ---------------------------------------------------------------------------

void DriverProcessAttach();
// processEnding: the whole process is ending (Windows calls detach with a
// non-NULL reserved argument then, after every other thread has gone), so
// there is no worker left to wait for. False for an unload of the library.
void DriverProcessDetach(bool processEnding = false);

namespace plat {
// Waits, at most timeoutMs, for a thread that has been told to exit to leave
// the library's code, so that the library can be unloaded after it. On POSIX
// this joins the thread. On Windows a thread cannot end while the loader holds
// its lock during detach, so this returns at once; KeepLibraryForThread keeps
// the code there for it instead.
void WaitForExitingThread(ThreadHandle thread, uint32_t timeoutMs);

// Keeps the library's code mapped for a thread of ours that is being let go
// (told to exit, or abandoned) until that thread has left it. Called before
// the thread is told to exit, and before its handle is closed. On Windows the
// thread gets a reference to the module, which it gives up with
// FreeLibraryAndExitThread as it ends: an unload that stops waiting for it then
// leaves the image mapped until it is out, and the image goes with its last
// instruction. On POSIX the unload joins the thread (WaitForExitingThread) and
// this does nothing.
void KeepLibraryForThread(ThreadHandle thread);

// How long the unload of the library may wait for the worker to close the
// adapters, given the driver's own limit. On Windows the unload runs under the
// loader lock: an adapter library whose close waits for a thread of its own
// to end never finishes there (the thread's end needs that lock), so the wait
// is cut short enough for FreeLibrary to return within a few seconds. On
// POSIX nothing stands in the way of the close: the limit is kept.
uint32_t UnloadWaitLimitMs(uint32_t driverLimitMs);
}  // namespace plat
