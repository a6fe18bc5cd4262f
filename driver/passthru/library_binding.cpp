// Loading the adapter's J2534 library and binding its entry points.
#include <cstring>

#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"

namespace {

plat::Library LibraryHandle = nullptr;
LibraryLoaderOverride LoaderOverride = nullptr;
bool OverrideBound = false;
char LibraryError[kLibraryErrorTextSize] = "";

void SetLibraryError(const char* text) {
    std::strncpy(LibraryError, text, sizeof LibraryError - 1);
    LibraryError[sizeof LibraryError - 1] = '\0';
}

template <typename Entry>
bool Bind(Entry& entry, const char* name) {
    entry = reinterpret_cast<Entry>(plat::FindLibrarySymbol(LibraryHandle, name));
    return entry != nullptr;
}

// The 14 required entries, in table order; false at the first missing one.
bool BindRequired(PassThruApi& api) {
    return Bind(api.PassThruOpen, "PassThruOpen") && Bind(api.PassThruClose, "PassThruClose") &&
           Bind(api.PassThruConnect, "PassThruConnect") && Bind(api.PassThruDisconnect, "PassThruDisconnect") &&
           Bind(api.PassThruReadMsgs, "PassThruReadMsgs") && Bind(api.PassThruWriteMsgs, "PassThruWriteMsgs") &&
           Bind(api.PassThruStartPeriodicMsg, "PassThruStartPeriodicMsg") &&
           Bind(api.PassThruStopPeriodicMsg, "PassThruStopPeriodicMsg") &&
           Bind(api.PassThruStartMsgFilter, "PassThruStartMsgFilter") &&
           Bind(api.PassThruStopMsgFilter, "PassThruStopMsgFilter") &&
           Bind(api.PassThruSetProgrammingVoltage, "PassThruSetProgrammingVoltage") &&
           Bind(api.PassThruReadVersion, "PassThruReadVersion") &&
           Bind(api.PassThruGetLastError, "PassThruGetLastError") && Bind(api.PassThruIoctl, "PassThruIoctl");
}

}  // namespace

int BindLibrary(const char* path) {
    // A library left loaded by an earlier shutdown is released first, so
    // that its handle is not lost.
    UnbindLibrary();
    if (path == nullptr) {
        SetLibraryError("NULL string pointer to J2534 DLL location.");
        return 1;
    }
    // An empty path would name the running program itself on some systems.
    if (path[0] == '\0') {
        SetLibraryError("No J2534 DLLs found.");
        return 1;
    }
    if (LoaderOverride != nullptr) {
        PassThruApi bound{};
        if (!LoaderOverride(path, &bound)) {
            SetLibraryError("No J2534 DLLs found.");
            return 1;
        }
        PassThru = bound;
        OverrideBound = true;
        SetLibraryError("No Error");
        return 0;
    }
    LibraryHandle = plat::LoadSharedLibrary(path);
    if (LibraryHandle == nullptr) {
        SetLibraryError("No J2534 DLLs found.");
        return 1;
    }
    SetLibraryError("DLL function GetProcAddress error.");
    PassThruApi bound{};
    if (!BindRequired(bound)) {
        UnbindLibrary();
        return 1;
    }
    Bind(bound.PassThruReadIPSetup, "PassThruReadIPSetup");
    Bind(bound.PassThruGetNextVoxtra, "PassThruGetNextVoxtra");
    PassThru = bound;
    SetLibraryError("No Error");
    return 0;
}

int UnbindLibrary() {
    InstallStubs(PassThru);
    OverrideBound = false;
    if (LibraryHandle != nullptr) {
        plat::FreeSharedLibrary(LibraryHandle);
        LibraryHandle = nullptr;
    }
    return 0;
}

bool LibraryLoaded() { return LibraryHandle != nullptr || OverrideBound; }

void SetLibraryLoaderOverride(LibraryLoaderOverride loader) { LoaderOverride = loader; }

const char* LibraryErrorText() { return LibraryError; }
