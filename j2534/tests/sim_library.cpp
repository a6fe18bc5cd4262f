// Binding the QuarlexSim entry points by name.
#include "j2534/tests/sim_library.h"

#include <cstdlib>

namespace {

template <typename T>
void Bind(void* library, const char* name, T* entry) {
    *entry = reinterpret_cast<T>(FindSymbol(library, name));
}

}  // namespace

bool BindSimApi(const char* path, SimApi* api) {
    void* lib = LoadSimLibrary(path);
    if (!lib) return false;
    api->library = lib;
    Bind(lib, "PassThruOpen", &api->Open);
    Bind(lib, "PassThruClose", &api->Close);
    Bind(lib, "PassThruConnect", &api->Connect);
    Bind(lib, "PassThruDisconnect", &api->Disconnect);
    Bind(lib, "PassThruReadMsgs", &api->ReadMsgs);
    Bind(lib, "PassThruWriteMsgs", &api->WriteMsgs);
    Bind(lib, "PassThruStartPeriodicMsg", &api->StartPeriodicMsg);
    Bind(lib, "PassThruStopPeriodicMsg", &api->StopPeriodicMsg);
    Bind(lib, "PassThruStartMsgFilter", &api->StartMsgFilter);
    Bind(lib, "PassThruStopMsgFilter", &api->StopMsgFilter);
    Bind(lib, "PassThruSetProgrammingVoltage", &api->SetProgrammingVoltage);
    Bind(lib, "PassThruReadVersion", &api->ReadVersion);
    Bind(lib, "PassThruGetLastError", &api->GetLastError);
    Bind(lib, "PassThruIoctl", &api->Ioctl);
    Bind(lib, "PassThruReadIPSetup", &api->ReadIPSetup);
    Bind(lib, "PassThruGetNextVoxtra", &api->GetNextVoxtra);
    Bind(lib, "QSim_Reset", &api->Reset);
    Bind(lib, "QSim_InjectFrame", &api->InjectFrame);
    Bind(lib, "QSim_TakeBusFrame", &api->TakeBusFrame);
    Bind(lib, "QSim_ClearBusFrames", &api->ClearBusFrames);
    Bind(lib, "QSim_FailNext", &api->FailNext);
    Bind(lib, "QSim_SetBatteryVoltage", &api->SetBatteryVoltage);
    Bind(lib, "QSim_SetVersions", &api->SetVersions);
    Bind(lib, "QSim_SetIPSetup", &api->SetIPSetup);
    Bind(lib, "QSim_SetNoAdapter", &api->SetNoAdapter);
    Bind(lib, "QSim_HoldBus", &api->HoldBus);
    Bind(lib, "QSim_StartSlcanBridge", &api->StartSlcanBridge);
    Bind(lib, "QSim_StopSlcanBridge", &api->StopSlcanBridge);
    Bind(lib, "QSim_StartSlcanPty", &api->StartSlcanPty);
    Bind(lib, "QSim_StartRecording", &api->StartRecording);
    Bind(lib, "QSim_StopRecording", &api->StopRecording);
    Bind(lib, "QSim_Replay", &api->Replay);
    Bind(lib, "QSim_StopReplay", &api->StopReplay);
    Bind(lib, "QSim_AddIsoTpResponder", &api->AddIsoTpResponder);
    Bind(lib, "QSim_SetKLineNode", &api->SetKLineNode);
    Bind(lib, "QSim_SetVirtualTime", &api->SetVirtualTime);
    Bind(lib, "QSim_AdvanceTime", &api->AdvanceTime);
    Bind(lib, "QSim_SetCallLatency", &api->SetCallLatency);
    return true;
}

SimApi& Sim() {
    static SimApi* api = [] {
        auto* a = new SimApi;
        if (!BindSimApi(QSIM_LIBRARY, a) || !a->Open || !a->Reset) {
            std::abort();
        }
        return a;
    }();
    return *api;
}
