// Reading the device catalogue and the window message names from QUARLEX.INI.
#include "driver/connections/driver_ini.h"

#include <cstdio>
#include <cstring>

#include "driver/connections/device_models.h"
#include "driver/diag/debug_log.h"
#include "driver/passthru/passthru_binding.h"
#include "platform/platform.h"

namespace {

constexpr char kVendorSection[] = "VendorInformation";
constexpr char kDefaultRxMessage[] = "VelmoraSys RP1210B RXMsg";
constexpr char kDefaultErrorMessage[] = "VelmoraSys RP1210B ErrorMsg";
constexpr size_t kUnservedTextSize = 256;

uint32_t RxMessage = 0;
uint32_t ErrorMessage = 0;

// The devices the file describes whose model has no registered library: not
// offered, but remembered so that a connect to one can say why it is refused.
struct UnservedDevice {
    int16_t DeviceID;
    int16_t DeviceType;
};
UnservedDevice Unserved[kMaxDeviceInfo] = {};
int UnservedCount = 0;

void RememberUnserved(const DeviceInfoEntry& entry) {
    char why[kUnservedTextSize];
    DescribeMissingLibrary(entry.DeviceType, why, sizeof why);
    DebugLog(1, "   Device %s (ID %d) not offered: %s", entry.DeviceName, entry.DeviceID, why);
    if (UnservedCount < kMaxDeviceInfo) Unserved[UnservedCount++] = {entry.DeviceID, entry.DeviceType};
}

void CopyText(char* out, size_t outSize, const char* text) {
    std::strncpy(out, text, outSize - 1);
    out[outSize - 1] = '\0';
}

void AsciiUpper(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// The default device of a model: its DeviceID is the model's type.
void FillDefault(DeviceInfoEntry& entry, const DeviceModel& model) {
    entry = DeviceInfoEntry{};
    entry.DeviceID = model.DeviceType;
    entry.DeviceType = model.DeviceType;
    CopyText(entry.DeviceName, sizeof entry.DeviceName, model.DefaultName);
    FindFunctionLibrary(entry.FunctionLibrary, sizeof entry.FunctionLibrary, model.DeviceType);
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
    const DeviceModel* model = ModelOfDescription(upperDescription);
    return model != nullptr ? model->DeviceType : 0;
}

void ReadWindowsDirectory(char (&out)[kWindowsDirectorySize]) {
    if (plat::GetEnvironmentText("windir", out, sizeof out)) return;
    if (plat::GetSystemWindowsDirectory(out, sizeof out) == 0) out[0] = '\0';
}

void PathInDirectory(const char* dir, const char* name, char* out, size_t outSize) {
    std::snprintf(out, outSize, "%s%c%s", dir, plat::PathSeparator(), name);
}

bool DriverIniPath(char* out, size_t outSize) {
    char dir[kWindowsDirectorySize];
    ReadWindowsDirectory(dir);
    out[0] = '\0';
    if (std::strlen(dir) >= kWindowsDirectoryTooLong) return false;
    PathInDirectory(dir, kDriverIniName, out, outSize);
    return true;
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

    // The last built-in device stays offered in its place unless a section of
    // the file takes that place.
    FillDefault(DeviceInfo[kBuiltInDevices - 1], *DeviceModelOf(kBuiltInDevices));
    UnservedCount = 0;
    int filled = 0;
    for (int number = 1; path != nullptr && number <= kMaxDeviceInfo; ++number) {
        // Read into a scratch entry, so a section that fails never disturbs
        // the entry already in place (the default last device).
        DeviceInfoEntry entry;
        if (!ReadDeviceSection(path, number, entry)) {
            if (entry.DeviceType != 0 && entry.FunctionLibrary[0] == '\0') RememberUnserved(entry);
            continue;
        }
        DebugLog(1, "   Found Device %s Type %d", entry.DeviceName, entry.DeviceType);
        DebugLog(1, "   DLL Name %s", entry.FunctionLibrary);
        DeviceInfo[filled++] = entry;
    }
    if (filled == 0) {
        DebugLog(1, "   Using default device info");
        for (int i = 0; i < kBuiltInDevices; ++i) FillDefault(DeviceInfo[i], *DeviceModelOf(i + 1));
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

int16_t UnservedDeviceType(int16_t deviceId) {
    for (int i = 0; i < UnservedCount; ++i)
        if (Unserved[i].DeviceID == deviceId) return Unserved[i].DeviceType;
    return 0;
}

uint32_t RxMessageNumber() { return RxMessage; }
uint32_t ErrorMessageNumber() { return ErrorMessage; }
