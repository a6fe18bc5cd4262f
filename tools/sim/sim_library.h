// QuarlexSim loaded at run time, as an application loads a J2534 library,
// with the control calls that quarlex-sim uses.
#pragma once

#include <string>

#include "quarlex_j2534.h"
#include "quarlex_sim.h"

struct SimLibrary {
    void* handle = nullptr;
    PTOPEN PassThruOpen = nullptr;
    PTCLOSE PassThruClose = nullptr;
    PTGETLASTERROR PassThruGetLastError = nullptr;
    int32_t(PTAPI* QSim_StartSlcanBridge)(uint32_t bus, uint32_t port, uint32_t* boundPort) = nullptr;
    int32_t(PTAPI* QSim_StartSlcanPty)(uint32_t bus, char* slavePath) = nullptr;
    int32_t(PTAPI* QSim_StartRecording)(uint32_t bus, const char* path, const char* iface) = nullptr;
    int32_t(PTAPI* QSim_StopRecording)(uint32_t bus) = nullptr;
    int32_t(PTAPI* QSim_Replay)(uint32_t bus, const char* path, uint32_t delayMs, uint32_t options,
                                uint32_t* frameCount) = nullptr;
    int32_t(PTAPI* QSim_Reset)() = nullptr;
};

// Loads the library and resolves the calls; on failure returns false with the
// reason in error.
bool LoadSimLibrary(const std::string& path, SimLibrary& sim, std::string& error);
void UnloadSimLibrary(SimLibrary& sim);
// The library's file name on this system ("QuarlexSim.DLL", "libQuarlexSim.so").
std::string SimLibraryFileName();
// The text of the library's last failure, after a call returned status.
std::string SimErrorText(const SimLibrary& sim, int32_t status);
