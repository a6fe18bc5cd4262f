#include "driver_library.h"

#include "platform/platform.h"
#include "system_texts.h"

namespace {

template <typename T>
bool Resolve(void* handle, const char* name, T& target, std::string& error) {
    target = reinterpret_cast<T>(plat::FindLibrarySymbol(handle, name));
    if (target == nullptr)
        error = std::string("the library does not export ") + name;
    return target != nullptr;
}

} // namespace

bool LoadDriver(const std::string& path, DriverLibrary& driver, std::string& error) {
    driver.handle = plat::LoadSharedLibrary(path.c_str());
    if (driver.handle == nullptr) {
        std::string reason = LastLibraryLoadError();
        error = "the library could not be loaded" + (reason.empty() ? std::string() : ": " + reason);
        return false;
    }
    void* h = driver.handle;
    bool ok = Resolve(h, "RP1210_ClientConnect", driver.RP1210_ClientConnect, error) &&
              Resolve(h, "RP1210_ClientDisconnect", driver.RP1210_ClientDisconnect, error) &&
              Resolve(h, "RP1210_SendMessage", driver.RP1210_SendMessage, error) &&
              Resolve(h, "RP1210_ReadMessage", driver.RP1210_ReadMessage, error) &&
              Resolve(h, "RP1210_SendCommand", driver.RP1210_SendCommand, error) &&
              Resolve(h, "RP1210_ReadVersion", driver.RP1210_ReadVersion, error) &&
              Resolve(h, "RP1210_ReadDetailedVersion", driver.RP1210_ReadDetailedVersion, error) &&
              Resolve(h, "RP1210_GetErrorMsg", driver.RP1210_GetErrorMsg, error) &&
              Resolve(h, "RP1210_GetHardwareStatus", driver.RP1210_GetHardwareStatus, error) &&
              Resolve(h, "RP1210_GetLastErrorMsg", driver.RP1210_GetLastErrorMsg, error) &&
              Resolve(h, "RP1210_Ioctl", driver.RP1210_Ioctl, error) &&
              Resolve(h, "RP1210_SendQueue", driver.RP1210_SendQueue, error);
    if (!ok)
        UnloadDriver(driver);
    return ok;
}

void UnloadDriver(DriverLibrary& driver) {
    plat::FreeSharedLibrary(driver.handle);
    driver.handle = nullptr;
}

std::string DriverFileName(const std::string& implementation) {
    char name[300];
    plat::SharedLibraryFileName(implementation.c_str(), name, sizeof name);
    return name;
}

void SleepMilliseconds(unsigned ms) {
    plat::SleepMs(ms);
}
