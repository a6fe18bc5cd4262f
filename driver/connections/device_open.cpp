// Opening adapter devices and reading their texts.
#include "driver/connections/device_open.h"

#include <cstring>

#include "driver/connections/adapter_name.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"
#include "driver/passthru/passthru_errors.h"
#include "quarlex_rp1210.h"

namespace {

// J2534 version texts are 80 bytes; the buffers have room for a library
// that writes more, and are cut to 79 characters after the call.
constexpr size_t kVersionBufferSize = 256;
constexpr size_t kJ2534TextLength = 79;
// Where the version number starts in a KELT library version text.
constexpr size_t kKeltVersionOffset = 19;
constexpr size_t kKeltVersionLength = 11;

struct VersionBuffers {
    char firmware[kVersionBufferSize] = "";
    char library[kVersionBufferSize] = "";
    char api[kVersionBufferSize] = "";
    void Terminate() { firmware[kJ2534TextLength] = library[kJ2534TextLength] = api[kJ2534TextLength] = '\0'; }
};

struct Compatibility {
    int16_t Accepted[4];  // 0 ends the list
    const char* Refusal;
};

// By the type of the open device.
const Compatibility* CompatibilityOf(int16_t openType) {
    static constexpr Compatibility kKelt = {{1, 9, 0, 0}, "Can not connect MARN or Voxtra with KELT"};
    static constexpr Compatibility kMarn = {{2, 0, 0, 0}, "Can not connect device with MARN 2.6k"};
    static constexpr Compatibility kVoxtra = {{3, 4, 5, 6}, "Can not connect device with Voxtra"};
    static constexpr Compatibility kVoxtraM = {{7, 0, 0, 0}, "Can not connect MARN, KELT or Voxtra Plus with Voxtra-M"};
    static constexpr Compatibility kVoxtraPlus2 = {{8, 0, 0, 0},
                                                   "Can not connect MARN, KELT or Voxtra Plus with Voxtra-Plus 2"};
    // One library serves every open device: beside the simulator, or beside a
    // serial adapter, no other model's device may be opened through it.
    static constexpr Compatibility kSimulator = {{10, 0, 0, 0}, "Can not connect another adapter with QuarlexSim"};
    static constexpr Compatibility kSerial = {{11, 0, 0, 0}, "Can not connect another adapter with QuarlexSerial"};
    switch (openType) {
        case 1:
        case 9: return &kKelt;
        case 2: return &kMarn;
        case 3:
        case 4:
        case 5:
        case 6: return &kVoxtra;
        case 7: return &kVoxtraM;
        case 8: return &kVoxtraPlus2;
        case 10: return &kSimulator;
        case 11: return &kSerial;
        default: return nullptr;
    }
}

int LowestOpenDevice() {
    for (int i = 0; i < kMaxDevices; ++i)
        if (DeviceData[i].RP1210DeviceID != -1) return i;
    return -1;
}

void CloseNewDevice(DeviceRecord& dev) {
    PassThru.PassThruClose(static_cast<uint32_t>(dev.J2534DeviceID));
    dev.J2534DeviceID = -1;
}

void CopyCut(char* out, size_t outSize, const char* text) {
    std::strncpy(out, text, outSize - 1);
    out[outSize - 1] = '\0';
}

}  // namespace

int16_t CheckDeviceCompatibility(int16_t openType, int16_t newType) {
    const Compatibility* rule = CompatibilityOf(openType);
    if (rule == nullptr) return 0;
    for (int16_t accepted : rule->Accepted)
        if (accepted != 0 && accepted == newType) return 0;
    return RETURN_ERROR(ERR_CONNECT_NOT_ALLOWED, "%s", rule->Refusal);
}

void BuildVersionText(int16_t deviceType, const char* firmware, const char* library, char* out) {
    std::memset(out, 0, kVersionTextLength + 1);
    if (deviceType == 1 || deviceType == 9) {
        std::memcpy(out, "KELT ", 5);
        if (std::strlen(library) > kKeltVersionOffset)
            std::strncpy(out + 5, library + kKeltVersionOffset, kKeltVersionLength);
    } else {
        std::strncpy(out, library, 8);
        std::strncpy(out + 8, firmware, 8);
    }
    out[kVersionTextLength] = '\0';
}

int16_t ReadDeviceTexts(int deviceIndex, int16_t deviceType) {
    DeviceRecord& dev = DeviceData[deviceIndex];
    const uint32_t deviceId = static_cast<uint32_t>(dev.J2534DeviceID);
    VersionBuffers versions;
    dev.IPSetupText[0][0] = dev.IPSetupText[1][0] = '\0';
    if (PassThru.PassThruReadIPSetup != nullptr) {
        char text1[kVersionBufferSize] = "";
        char text2[kVersionBufferSize] = "";
        int32_t status =
            PassThru.PassThruReadIPSetup(deviceId, text1, text2, versions.firmware, versions.library, versions.api);
        if (status != STATUS_NOERROR)
            return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Could not read IPSetup, RTN=%ld",
                                static_cast<long>(status));
        CopyCut(dev.IPSetupText[0], kIPSetupTextSize, text1);
        CopyCut(dev.IPSetupText[1], kIPSetupTextSize, text2);
    }
    int32_t status = PassThru.PassThruReadVersion(deviceId, versions.firmware, versions.library, versions.api);
    if (status != STATUS_NOERROR)
        return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Could not read Revision, RTN=%ld", static_cast<long>(status));
    versions.Terminate();
    DebugLog(1, "   J2534 Frimware: %s", versions.firmware);
    DebugLog(1, "   J2534 DLL: %s", versions.library);
    BuildVersionText(deviceType, versions.firmware, versions.library, dev.VersionText);
    return 0;
}

int16_t OpenFirstDevice(int deviceIndex, const DeviceInfoEntry& info, const char* protocol, bool* libraryBound) {
    DeviceRecord& dev = DeviceData[deviceIndex];
    *libraryBound = false;
    if (BindLibrary(info.FunctionLibrary) != 0) {
        DebugLog(1, "   failed loading DLL %s", info.FunctionLibrary);
        DebugLog(1, "    %s", LibraryErrorText());
        if (info.FunctionLibrary[0] != '\0')
            return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Could not load device driver");
        // A built-in device whose model has no registered library.
        char why[kLastErrorTextSize];
        DescribeMissingLibrary(info.DeviceType, why, sizeof why);
        return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Could not load device driver: %s", why);
    }
    DebugLog(1, "   loaded Device DLL %s", info.FunctionLibrary);

    if (PassThru.PassThruGetNextVoxtra != nullptr && PassThru.PassThruGetNextVoxtra(nullptr, nullptr, nullptr) != 0) {
        UnbindLibrary();
        return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "No devices found (power on?)");
    }

    char nameBuffer[kAdapterNameSize];
    const char* name = SelectAdapterName(protocol, nameBuffer);
    uint32_t deviceId = 0;
    int32_t status = PassThru.PassThruOpen(const_cast<char*>(name), &deviceId);
    if (status != STATUS_NOERROR) status = PassThru.PassThruOpen(nullptr, &deviceId);
    if (status != STATUS_NOERROR) {
        dev.J2534DeviceID = -1;
        const char* text = ReadPassThruLastError();
        UnbindLibrary();
        return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Could not open device RTN=%ld: %s", static_cast<long>(status),
                            text);
    }
    dev.J2534DeviceID = static_cast<int32_t>(deviceId);

    if (int16_t result = ReadDeviceTexts(deviceIndex, info.DeviceType); result != 0) {
        CloseNewDevice(dev);
        UnbindLibrary();
        return result;
    }
    *libraryBound = true;
    return 0;
}

int16_t OpenFurtherDevice(int deviceIndex, const DeviceInfoEntry& info, const char* protocol) {
    DeviceRecord& dev = DeviceData[deviceIndex];
    int lowest = LowestOpenDevice();
    if (lowest != -1) {
        if (int16_t refused = CheckDeviceCompatibility(DeviceData[lowest].DeviceType, info.DeviceType); refused != 0)
            return refused;
    }
    char nameBuffer[kAdapterNameSize];
    const char* name = SelectAdapterName(protocol, nameBuffer);
    uint32_t deviceId = 0;
    int32_t status = PassThru.PassThruOpen(const_cast<char*>(name), &deviceId);
    if (status != STATUS_NOERROR) {
        dev.J2534DeviceID = -1;
        return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "Could not open second device RTN=%ld",
                            static_cast<long>(status));
    }
    dev.J2534DeviceID = static_cast<int32_t>(deviceId);
    if (int16_t result = ReadDeviceTexts(deviceIndex, info.DeviceType); result != 0) {
        CloseNewDevice(dev);
        return result;
    }
    return 0;
}
