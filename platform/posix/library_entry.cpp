// Load and unload of the driver's shared library stand in for the process
// attach and detach of a Windows DLL.
#include "platform/platform.h"
#include "platform/posix/thread_queue.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { DriverProcessAttach(); }

__attribute__((destructor)) void OnLibraryUnload() {
    DriverProcessDetach();
    plat::posix::StopQueueReleaseAtThreadExit();
}

}  // namespace
