#include "sim_library.h"

#include "platform/platform.h"
#include "tools/common/runtime_library.h"

bool LoadSimLibrary(const std::string& path, SimLibrary& sim, std::string& error) {
    sim.handle = plat::LoadSharedLibrary(path.c_str());
    if (sim.handle == nullptr) {
        error = "the library could not be loaded";
        return false;
    }
    void* h = sim.handle;
    bool ok = ResolveExport(h, "PassThruOpen", sim.PassThruOpen, error) &&
              ResolveExport(h, "PassThruClose", sim.PassThruClose, error) &&
              ResolveExport(h, "PassThruGetLastError", sim.PassThruGetLastError, error) &&
              ResolveExport(h, "QSim_StartSlcanBridge", sim.QSim_StartSlcanBridge, error) &&
              ResolveExport(h, "QSim_StartSlcanPty", sim.QSim_StartSlcanPty, error) &&
              ResolveExport(h, "QSim_StartRecording", sim.QSim_StartRecording, error) &&
              ResolveExport(h, "QSim_StopRecording", sim.QSim_StopRecording, error) &&
              ResolveExport(h, "QSim_Replay", sim.QSim_Replay, error) &&
              ResolveExport(h, "QSim_Reset", sim.QSim_Reset, error);
    if (!ok) UnloadSimLibrary(sim);
    return ok;
}

void UnloadSimLibrary(SimLibrary& sim) { FreeRuntimeLibrary(sim.handle); }

std::string SimLibraryFileName() { return RuntimeLibraryFileName("QuarlexSim"); }

std::string SimErrorText(const SimLibrary& sim, int32_t status) {
    char text[80] = {};
    sim.PassThruGetLastError(text);
    text[sizeof text - 1] = '\0';
    return "status " + std::to_string(status) + (text[0] ? std::string(": ") + text : std::string());
}
