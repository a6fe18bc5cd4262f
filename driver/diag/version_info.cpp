// RP1210_ReadVersion and RP1210_ReadDetailedVersion.
#include <cstdio>
#include <cstring>

#include "driver/api/startup.h"
#include "driver/connections/tables.h"
#include "driver/diag/caller_calls.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/diag/versions.h"

namespace {

unsigned Address(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

void Put(char* target, char value) {
    if (target != nullptr) *target = value;
}

}  // namespace

void ReadVersionOnCaller(char* dllMajor, char* dllMinor, char* apiMajor, char* apiMinor) {
    if (!IsDllAttached()) return;
    Put(dllMajor, kDllMajorVersion);
    Put(dllMinor, kDllMinorVersion);
    Put(apiMajor, kApiMajorVersion);
    Put(apiMinor, kApiMinorVersion);
    if (EnsureInitialized() == 0) {
        DebugLog(1, ">> %0.3fs RP1210_ReadVersion %x, %x, %x, %x", ElapsedSeconds(), Address(dllMajor),
                 Address(dllMinor), Address(apiMajor), Address(apiMinor));
    }
}

int16_t ReadDetailedVersionOnCaller(int16_t clientId, char* fpchAPIVersionInfo, char* fpchDLLVersionInfo,
                                    char* fpchFWVersionInfo) {
    if (!IsDllAttached()) return 128;
    if (EnsureInitialized() != 0) return SET_ERROR(128, "DLL did not initialize correctly.");
    DebugLog(1, ">> %0.3fs RP1210_ReadDetailedVersion %d, %x, %x, %x", ElapsedSeconds(), clientId,
             Address(fpchAPIVersionInfo), Address(fpchDLLVersionInfo), Address(fpchFWVersionInfo));
    if (int16_t rc = CHECK_POINTER(fpchAPIVersionInfo, "fpchAPIVersionInfo")) return rc;
    std::strcpy(fpchAPIVersionInfo, kApiVersionText);
    if (int16_t rc = CHECK_POINTER(fpchDLLVersionInfo, "fpchDLLVersionInfo")) return rc;
    std::strcpy(fpchDLLVersionInfo, kDllVersionText);
    if (int16_t rc = CHECK_POINTER(fpchFWVersionInfo, "fpchFWVersionInfo")) return rc;
    std::strcpy(fpchFWVersionInfo, " ");
    if (CountOpenDevices() == 0) {
        fpchFWVersionInfo[0] = '\0';
        return 129;
    }
    if (int16_t rc = CHECK_INVALIDCLIENTID(clientId)) return rc;
    int deviceIndex = ClientDeviceIndexShared(clientId - kFirstClientId);
    if (deviceIndex < 0 || deviceIndex >= kMaxDevices) return 148;
    std::memcpy(fpchFWVersionInfo, DeviceData[deviceIndex].VersionText, kVersionTextLength);
    fpchFWVersionInfo[kVersionTextLength] = '\0';
    return 0;
}
