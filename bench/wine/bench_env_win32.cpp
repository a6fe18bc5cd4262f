// QuarlexSim's registration on Windows (Wine): a key under
// HKLM\Software\PassThruSupport.04.04 naming it the KELT adapter's library.
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench/sim_registration.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

std::string gKey;

bool SetValue(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

}  // namespace

// A key that sorts before the names of real installations.
bool RegisterSim(const fs::path&, std::string* error) {
    gKey = "Software\\PassThruSupport.04.04\\0-quarlex-bench-" + std::to_string(GetCurrentProcessId());
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, gKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        *error = "cannot write the J2534 registration under HKLM";
        gKey.clear();
        return false;
    }
    bool written = SetValue(key, "Name", "KELT") && SetValue(key, "Vendor", "Velmora Systems Inc.") &&
                   SetValue(key, "FunctionLibrary", QSIM_LIBRARY);
    RegCloseKey(key);
    if (!written) *error = "cannot write the J2534 registration's values";
    return written;
}

void UnregisterSim() {
    if (!gKey.empty()) RegDeleteKeyA(HKEY_LOCAL_MACHINE, gKey.c_str());
    gKey.clear();
}

}  // namespace bench
