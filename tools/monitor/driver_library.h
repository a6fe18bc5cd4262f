// An RP1210 driver loaded at run time, the way applications load it, through
// the platform layer's library loading.
#pragma once

#include <string>

#include "quarlex_rp1210.h"

struct DriverLibrary {
    void* handle = nullptr;
    fxRP1210_ClientConnect RP1210_ClientConnect = nullptr;
    fxRP1210_ClientDisconnect RP1210_ClientDisconnect = nullptr;
    fxRP1210_SendMessage RP1210_SendMessage = nullptr;
    fxRP1210_ReadMessage RP1210_ReadMessage = nullptr;
    fxRP1210_SendCommand RP1210_SendCommand = nullptr;
    fxRP1210_ReadVersion RP1210_ReadVersion = nullptr;
    fxRP1210_ReadDetailedVersion RP1210_ReadDetailedVersion = nullptr;
    fxRP1210_GetErrorMsg RP1210_GetErrorMsg = nullptr;
    fxRP1210_GetHardwareStatus RP1210_GetHardwareStatus = nullptr;
    fxRP1210_GetLastErrorMsg RP1210_GetLastErrorMsg = nullptr;
    fxRP1210_Ioctl RP1210_Ioctl = nullptr;
    fxRP1210_SendQueue RP1210_SendQueue = nullptr;
};

// Loads the library and resolves the twelve exports; on failure returns
// false with the reason in error.
bool LoadDriver(const std::string& path, DriverLibrary& driver, std::string& error);
void UnloadDriver(DriverLibrary& driver);
// The library file name of an implementation on this system ("QUARLEX.DLL", "libQUARLEX.so").
std::string DriverFileName(const std::string& implementation);
void SleepMilliseconds(unsigned ms);
