// The threads runtime's pthread_once, for everything the platform layer is
// linked into (the link wraps every reference to it: platform/CMakeLists.txt).
//
// The runtime's own version keeps a record for the calling thread (its
// cleanup handlers), which only that thread's detach from the DLL gives back.
// The C runtime's start-up registers the DLL's unwind tables through a
// pthread_once on the loading thread, and that thread outlives an unload: the
// record (a duplicate of the thread's handle, an event) and a TLS index were
// left behind at every load and unload. InitOnceExecuteOnce keeps nothing per
// thread. The runtime's once word (a long, 0 before the first run) is a
// one-time initialisation object of the same size, 0 when static.
#include <windows.h>

namespace {

using OnceRoutine = void (*)();

static_assert(sizeof(INIT_ONCE) == sizeof(long) && alignof(INIT_ONCE) <= alignof(long));

BOOL CALLBACK RunRoutine(PINIT_ONCE, PVOID routine, PVOID*) {
    reinterpret_cast<OnceRoutine>(routine)();
    return TRUE;
}

}  // namespace

extern "C" int __wrap_pthread_once(long* once, OnceRoutine routine) {
    constexpr int kInvalid = 22;  // EINVAL, as the runtime answers
    if (once == nullptr || routine == nullptr) return kInvalid;
    InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(once), RunRoutine, reinterpret_cast<PVOID>(routine), nullptr);
    return 0;
}
