// Reading the device catalogue and the window message names from QUARLEX.INI.
#include "driver/connections/driver_ini.h"

#include <cstdio>
#include <cstring>

#include "driver/api/startup.h"
#include "driver/diag/debug_log.h"
#include "driver/passthru/passthru_binding.h"
#include "platform/platform.h"

namespace {

constexpr char kVendorSection[] = "VendorInformation";
constexpr char kDefaultRxMessage[] = "VelmoraSys RP1210B RXMsg";
constexpr char kDefaultErrorMessage[] = "VelmoraSys RP1210B ErrorMsg";

uint32_t RxMessage = 0;
uint32_t ErrorMessage = 0;

struct DefaultDevice {
    int16_t DeviceID;
    int16_t DeviceType;
    const char* DeviceName;
};

constexpr DefaultDevice kDefaultDevices[kMaxDeviceInfo] = {
    {1, 1, "KELT"},           {2, 2, "MARN26k-xx"},        {3, 3, "Voxtra-MARN-xx"},
    {4, 4, "Voxtra-Plus-xx"}, {5, 5, "Quilloxx"},          {6, 6, "LinkMatexx"},
    {7, 7, "VOXTRA-Mxx"},     {8, 8, "Voxtra-Plus 2 #xx"}, {9, 9, "GU_KELT"},
};

// Tried in this order: the first text found in the description decides.
struct ModelPattern {
    const char* Text;
    int16_t DeviceType;
};

constexpr ModelPattern kModelPatterns[] = {
    {"MARN,", 3}, {"VOXTRA-PLUS 2", 8}, {"VOXTRA-PLUS", 4}, {"MARN 2.6 K", 2},
    {"KELT", 1},  {"QUILLO", 5},        {"LINK MATE", 6},   {"VOXTRA-M", 7},
};

void CopyText(char* out, size_t outSize, const char* text) {
    std::strncpy(out, text, outSize - 1);
    out[outSize - 1] = '\0';
}

void AsciiUpper(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void FillDefault(DeviceInfoEntry& entry, const DefaultDevice& device) {
    entry = DeviceInfoEntry{};
    entry.DeviceID = device.DeviceID;
    entry.DeviceType = device.DeviceType;
    CopyText(entry.DeviceName, sizeof entry.DeviceName, device.DeviceName);
    FindFunctionLibrary(entry.FunctionLibrary, sizeof entry.FunctionLibrary, device.DeviceType);
}

uint32_t RegisterMessage(const char* path, const char* key, const char* defaultName, const char* foundLine) {
    char name[kDeviceTextSize] = "";
    if (path != nullptr) plat::ReadProfileString(kVendorSection, key, "", name, sizeof name, path);
    if (name[0] == '\0') return plat::RegisterNamedMessage(defaultName);
    DebugLog(2, "%s", foundLine);
    return plat::RegisterNamedMessage(name);
}

// One "DeviceInformationN" section into entry; false when it describes no
// usable device.
bool ReadDeviceSection(const char* path, int number, DeviceInfoEntry& entry) {
    char section[32];
    std::snprintf(section, sizeof section, "DeviceInformation%d", number);
    entry = DeviceInfoEntry{};
    if (plat::ReadProfileString(section, "DeviceName", "", entry.DeviceName, sizeof entry.DeviceName, path) == 0 ||
        entry.DeviceName[0] == '\0')
        return false;
    int32_t deviceId = plat::ReadProfileInt(section, "DeviceID", 0, path);
    // Applications pass the device id as a short: a larger one is unreachable.
    if (deviceId <= 0 || deviceId > INT16_MAX || std::strlen(entry.DeviceName) < 2) return false;
    entry.DeviceID = static_cast<int16_t>(deviceId);
    char description[kDeviceTextSize] = "";
    if (plat::ReadProfileString(section, "DeviceDescription", "", description, sizeof description, path) > 0) {
        AsciiUpper(description);
        entry.DeviceType = RecognizeModel(description);
    }
    FindFunctionLibrary(entry.FunctionLibrary, sizeof entry.FunctionLibrary, entry.DeviceType);
    return entry.DeviceType != 0 && entry.FunctionLibrary[0] != '\0';
}

}  // namespace

int16_t RecognizeModel(const char* upperDescription) {
    for (const ModelPattern& pattern : kModelPatterns)
        if (std::strstr(upperDescription, pattern.Text) != nullptr) return pattern.DeviceType;
    return 0;
}

void ReadDriverIni() {
    char pathBuffer[kIniPathSize];
    char foundBuffer[kIniPathSize];
    const char* path = DriverIniPath(pathBuffer, sizeof pathBuffer) ? pathBuffer : nullptr;
    // The file's name in whatever letter case it was installed under.
    if (path != nullptr && plat::FindFileIgnoringCase(path, foundBuffer, sizeof foundBuffer) != 0) path = foundBuffer;
    if (path != nullptr) DebugLog(2, "INI file: %s", path);

    RxMessage = RegisterMessage(path, "MessageString", kDefaultRxMessage, "Found Message String");
    ErrorMessage = RegisterMessage(path, "ErrorString", kDefaultErrorMessage, "Found Error String");

    FillDefault(DeviceInfo[kMaxDeviceInfo - 1], kDefaultDevices[kMaxDeviceInfo - 1]);
    int filled = 0;
    for (int number = 1; path != nullptr && number <= kMaxDeviceInfo; ++number) {
        // Read into a scratch entry, so a section that fails never disturbs
        // the entry already in place (the default last device).
        DeviceInfoEntry entry;
        if (!ReadDeviceSection(path, number, entry)) continue;
        DebugLog(1, "   Found Device %s Type %d", entry.DeviceName, entry.DeviceType);
        DebugLog(1, "   DLL Name %s", entry.FunctionLibrary);
        DeviceInfo[filled++] = entry;
    }
    if (filled == 0) {
        DebugLog(1, "   Using default device info");
        for (int i = 0; i < kMaxDeviceInfo; ++i) FillDefault(DeviceInfo[i], kDefaultDevices[i]);
    }
}

bool DeviceInfoEmpty() {
    for (const DeviceInfoEntry& entry : DeviceInfo)
        if (entry.DeviceID != -1) return false;
    return true;
}

const DeviceInfoEntry* FindDeviceInfo(int16_t deviceId) {
    for (const DeviceInfoEntry& entry : DeviceInfo)
        if (entry.DeviceID != -1 && entry.DeviceID == deviceId) return &entry;
    return nullptr;
}

uint32_t RxMessageNumber() { return RxMessage; }
uint32_t ErrorMessageNumber() { return ErrorMessage; }
