// Load and unload of the driver's shared library stand in for the process
// attach and detach of a Windows DLL.
#include "platform/platform.h"
#include "platform/posix/thread_queue.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { DriverProcessAttach(); }

// Nothing the library made is left behind: the worker has been joined by
// the detach, and what the platform keeps for the process goes last.
__attribute__((destructor)) void OnLibraryUnload() {
    DriverProcessDetach();
    plat::posix::FreeMessageNamesAtUnload();
    plat::posix::FreeQueuesAtUnload();
}

}  // namespace
