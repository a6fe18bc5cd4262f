// An RP1210 driver loaded at run time, the way applications load it.
#pragma once

#include <string>

#include "quarlex_rp1210.h"

struct DriverLibrary {
    void* handle = nullptr;
    fxRP1210_ClientConnect ClientConnect = nullptr;
    fxRP1210_ClientDisconnect ClientDisconnect = nullptr;
    fxRP1210_SendMessage SendMessage = nullptr;
    fxRP1210_ReadMessage ReadMessage = nullptr;
    fxRP1210_SendCommand SendCommand = nullptr;
    fxRP1210_ReadVersion ReadVersion = nullptr;
    fxRP1210_ReadDetailedVersion ReadDetailedVersion = nullptr;
    fxRP1210_GetErrorMsg GetErrorMsg = nullptr;
    fxRP1210_GetHardwareStatus GetHardwareStatus = nullptr;
    fxRP1210_GetLastErrorMsg GetLastErrorMsg = nullptr;
    fxRP1210_Ioctl Ioctl = nullptr;
    fxRP1210_SendQueue SendQueue = nullptr;
};

// Loads the library and resolves the twelve exports; on failure returns
// false with the reason in error.
bool LoadDriver(const std::string& path, DriverLibrary& driver, std::string& error);
void UnloadDriver(DriverLibrary& driver);
// The library file name of a driver on this system ("QUARLEX.DLL", "libQUARLEX.so").
std::string DriverFileName(const std::string& implementation);
void SleepMilliseconds(unsigned ms);
