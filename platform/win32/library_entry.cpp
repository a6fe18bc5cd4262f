// The DLL's entry point: process attach and detach start and stop the driver.
#include <windows.h>

#include "platform/platform.h"

// Both run under the loader lock. A non-NULL reserved argument at detach
// means that the process is ending and its other threads are gone already.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DriverProcessAttach();
    } else if (reason == DLL_PROCESS_DETACH) {
        DriverProcessDetach(reserved != nullptr);
    }
    return TRUE;
}
