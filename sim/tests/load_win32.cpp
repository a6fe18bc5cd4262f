// Library loading and environment for the tests on Windows.
#include <windows.h>

#include "sim/tests/sim_library.h"

void* LoadSimLibrary(const char* path) {
    return reinterpret_cast<void*>(LoadLibraryA(path));
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void SetEnvironment(const char* name, const char* value) {
    SetEnvironmentVariableA(name, *value ? value : nullptr);
}

std::string TempPath(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "quarlexsim_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}
