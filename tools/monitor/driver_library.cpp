#include "driver_library.h"

#include "platform/platform.h"
#include "system_texts.h"
#include "tools/common/runtime_library.h"

bool LoadDriver(const std::string& path, DriverLibrary& driver, std::string& error) {
    driver.handle = plat::LoadSharedLibrary(path.c_str());
    if (driver.handle == nullptr) {
        std::string reason = LastLibraryLoadError();
        error = "the library could not be loaded" + (reason.empty() ? std::string() : ": " + reason);
        return false;
    }
    void* h = driver.handle;
    bool ok = ResolveExport(h, "RP1210_ClientConnect", driver.RP1210_ClientConnect, error) &&
              ResolveExport(h, "RP1210_ClientDisconnect", driver.RP1210_ClientDisconnect, error) &&
              ResolveExport(h, "RP1210_SendMessage", driver.RP1210_SendMessage, error) &&
              ResolveExport(h, "RP1210_ReadMessage", driver.RP1210_ReadMessage, error) &&
              ResolveExport(h, "RP1210_SendCommand", driver.RP1210_SendCommand, error) &&
              ResolveExport(h, "RP1210_ReadVersion", driver.RP1210_ReadVersion, error) &&
              ResolveExport(h, "RP1210_ReadDetailedVersion", driver.RP1210_ReadDetailedVersion, error) &&
              ResolveExport(h, "RP1210_GetErrorMsg", driver.RP1210_GetErrorMsg, error) &&
              ResolveExport(h, "RP1210_GetHardwareStatus", driver.RP1210_GetHardwareStatus, error) &&
              ResolveExport(h, "RP1210_GetLastErrorMsg", driver.RP1210_GetLastErrorMsg, error) &&
              ResolveExport(h, "RP1210_Ioctl", driver.RP1210_Ioctl, error) &&
              ResolveExport(h, "RP1210_SendQueue", driver.RP1210_SendQueue, error);
    if (!ok) UnloadDriver(driver);
    return ok;
}

void UnloadDriver(DriverLibrary& driver) { FreeRuntimeLibrary(driver.handle); }

std::string DriverFileName(const std::string& implementation) { return RuntimeLibraryFileName(implementation); }

void SleepMilliseconds(unsigned ms) { plat::SleepMs(ms); }
