#include "sim_library.h"

#include "platform/platform.h"

namespace {

template <typename T>
bool Resolve(void* handle, const char* name, T& target, std::string& error) {
    target = reinterpret_cast<T>(plat::FindLibrarySymbol(handle, name));
    if (target == nullptr)
        error = std::string("the library does not export ") + name;
    return target != nullptr;
}

} // namespace

bool LoadSimLibrary(const std::string& path, SimLibrary& sim, std::string& error) {
    sim.handle = plat::LoadSharedLibrary(path.c_str());
    if (sim.handle == nullptr) {
        error = "the library could not be loaded";
        return false;
    }
    void* h = sim.handle;
    bool ok = Resolve(h, "PassThruOpen", sim.PassThruOpen, error) &&
              Resolve(h, "PassThruClose", sim.PassThruClose, error) &&
              Resolve(h, "PassThruGetLastError", sim.PassThruGetLastError, error) &&
              Resolve(h, "QSim_StartSlcanBridge", sim.QSim_StartSlcanBridge, error) &&
              Resolve(h, "QSim_StartRecording", sim.QSim_StartRecording, error) &&
              Resolve(h, "QSim_StopRecording", sim.QSim_StopRecording, error) &&
              Resolve(h, "QSim_Replay", sim.QSim_Replay, error) && Resolve(h, "QSim_Reset", sim.QSim_Reset, error);
    if (!ok)
        UnloadSimLibrary(sim);
    return ok;
}

void UnloadSimLibrary(SimLibrary& sim) {
    if (sim.handle != nullptr)
        plat::FreeSharedLibrary(sim.handle);
    sim.handle = nullptr;
}

std::string SimLibraryFileName() {
    char name[300];
    plat::SharedLibraryFileName("QuarlexSim", name, sizeof name);
    return name;
}

std::string SimErrorText(const SimLibrary& sim, int32_t status) {
    char text[80] = {};
    sim.PassThruGetLastError(text);
    text[sizeof text - 1] = '\0';
    return "status " + std::to_string(status) + (text[0] ? std::string(": ") + text : std::string());
}
