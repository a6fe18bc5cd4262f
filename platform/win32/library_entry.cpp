// The DLL's entry point: process attach and detach start and stop the driver.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DriverProcessAttach();
    } else if (reason == DLL_PROCESS_DETACH) {
        DriverProcessDetach();
    }
    return TRUE;
}
