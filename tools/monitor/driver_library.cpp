#include "driver_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

void* OpenLibrary(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* Symbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

std::string LastLoadError() {
#if defined(_WIN32)
    return "LoadLibrary failed with error " + std::to_string(GetLastError());
#else
    const char* text = dlerror();
    return text != nullptr ? text : "dlopen failed";
#endif
}

template <typename T>
bool Resolve(void* handle, const char* name, T& target, std::string& error) {
    target = reinterpret_cast<T>(Symbol(handle, name));
    if (target == nullptr) error = std::string("the library does not export ") + name;
    return target != nullptr;
}

}  // namespace

bool LoadDriver(const std::string& path, DriverLibrary& driver, std::string& error) {
    driver.handle = OpenLibrary(path);
    if (driver.handle == nullptr) {
        error = LastLoadError();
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
    if (!ok) UnloadDriver(driver);
    return ok;
}

void UnloadDriver(DriverLibrary& driver) {
    if (driver.handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(driver.handle));
#else
    dlclose(driver.handle);
#endif
    driver.handle = nullptr;
}

std::string DriverFileName(const std::string& implementation) {
#if defined(_WIN32)
    return implementation + ".DLL";
#else
    return "lib" + implementation + ".so";
#endif
}

void SleepMilliseconds(unsigned ms) {
#if defined(_WIN32)
    Sleep(ms);
#else
    usleep(ms * 1000u);
#endif
}
