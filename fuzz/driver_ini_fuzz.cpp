// The driver INI file: any content yields a device catalogue whose entries
// are either free or carry a device id, a known model type and terminated
// texts; the window message names are always registered.
#include <cstdint>

#include "driver/connections/device_info.h"
#include "driver/connections/driver_ini.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz::PrivateRoot();
    fuzz::WriteFile(root + "/windir/QUARLEX.INI", data, size);
    ResetDeviceInfo();
    ReadDriverIni();
    for (const DeviceInfoEntry& entry : DeviceInfo) {
        if (entry.DeviceID == -1) continue;
        fuzz::Check(entry.DeviceType >= 1 && entry.DeviceType <= 9, "a used entry has a model type 1..9");
        fuzz::Check(fuzz::Terminated(entry.DeviceName), "device name terminated");
        fuzz::Check(fuzz::Terminated(entry.FunctionLibrary), "library path terminated");
    }
    fuzz::Check(RxMessageNumber() != 0 && ErrorMessageNumber() != 0, "window messages registered");
    return 0;
}
