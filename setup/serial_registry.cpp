// Writes QuarlexSerial's J2534 registration: the string values Name, Vendor,
// FunctionLibrary and Port and the protocol flags, as J2534 libraries are
// registered under HKLM\Software\PassThruSupport.04.04.
#include "setup/serial_registry.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "setup/serial_registration.h"

namespace setup {
namespace {

constexpr int kExitRefused = 1, kExitFailure = 2;

// The directory of the running program, with its trailing backslash.
std::string ProgramDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, n);
    return program.substr(0, program.find_last_of("\\/") + 1);
}

LONG SetString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

LONG SetFlag(HKEY key, const char* name) {
    DWORD on = 1;
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
}

LONG WriteRegistration(const std::string& library, const char* port) {
    HKEY key;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    const LONG results[] = {
        SetString(key, "Name", kSerialName),
        SetString(key, "Vendor", kSerialVendor),
        SetString(key, "FunctionLibrary", library),
        SetString(key, kSerialPortValue, port),
        SetFlag(key, "CAN"),
        SetFlag(key, "ISO15765"),
    };
    RegCloseKey(key);
    for (LONG result : results) {
        if (result != ERROR_SUCCESS) return result;
    }
    return ERROR_SUCCESS;
}

}  // namespace

int RegisterSerial(const char* port) {
    if (!IsAcceptableSerialPort(port)) {
        std::fprintf(stderr,
                     "QuarlexSetup: \"%s\" is not a port (COM5, \\\\.\\COM12 or host:port, at most 64 characters, "
                     "no blanks or quotes); nothing registered\n",
                     port);
        return kExitRefused;
    }
    std::string library = ProgramDirectory() + kSerialLibrary;
    if (GetFileAttributesA(library.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "QuarlexSetup: %s not found (it belongs beside QuarlexSetup.exe); nothing registered\n",
                     library.c_str());
        return kExitFailure;
    }
    LONG status = WriteRegistration(library, port);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "QuarlexSetup: cannot write HKLM\\%s (error %ld; run as administrator)\n", kSerialKey,
                     status);
        return kExitFailure;
    }
    std::printf("QuarlexSerial registered: %s on %s\n", library.c_str(), port);
    return 0;
}

}  // namespace setup
