// RP1210_ReadVersion and RP1210_ReadDetailedVersion.
#include <cstdio>
#include <cstring>

#include "driver/api/caller_calls.h"
#include "driver/api/startup.h"
#include "driver/api/transfer.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/diag/versions.h"
#include "driver/requests/dll_attached.h"

namespace {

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
        DebugLog(1, ">> %0.3fs RP1210_ReadVersion %x, %x, %x, %x", ElapsedSeconds(), LogAddress(dllMajor),
                 LogAddress(dllMinor), LogAddress(apiMajor), LogAddress(apiMinor));
    }
}

int16_t ReadDetailedVersionOnCaller(int16_t clientId, char* fpchAPIVersionInfo, char* fpchDLLVersionInfo,
                                    char* fpchFWVersionInfo) {
    if (int16_t rc = Gate("")) return rc;
    DebugLog(1, ">> %0.3fs RP1210_ReadDetailedVersion %d, %x, %x, %x", ElapsedSeconds(), clientId,
             LogAddress(fpchAPIVersionInfo), LogAddress(fpchDLLVersionInfo), LogAddress(fpchFWVersionInfo));
    if (int16_t rc = CHECK_POINTER(fpchAPIVersionInfo, "fpchAPIVersionInfo")) return rc;
    std::strcpy(fpchAPIVersionInfo, kApiVersionText);
    if (int16_t rc = CHECK_POINTER(fpchDLLVersionInfo, "fpchDLLVersionInfo")) return rc;
    std::strcpy(fpchDLLVersionInfo, kDllVersionText);
    if (int16_t rc = CHECK_POINTER(fpchFWVersionInfo, "fpchFWVersionInfo")) return rc;
    std::strcpy(fpchFWVersionInfo, " ");
    if (CountOpenDevices() == 0) {
        fpchFWVersionInfo[0] = '\0';
        return ERR_INVALID_CLIENT_ID;
    }
    if (int16_t rc = CHECK_INVALIDCLIENTID(clientId)) return rc;
    int deviceIndex = ClientDeviceIndexShared(clientId - kFirstClientId);
    if (deviceIndex < 0 || deviceIndex >= kMaxDevices) return ERR_CLIENT_DISCONNECTED;
    std::memcpy(fpchFWVersionInfo, DeviceData[deviceIndex].VersionText, kVersionTextLength);
    fpchFWVersionInfo[kVersionTextLength] = '\0';
    return 0;
}
