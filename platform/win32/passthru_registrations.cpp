// J2534 registrations: the subkeys of HKLM\Software\PassThruSupport.04.04 in
// the registry's enumeration order, each with the values Name, Vendor and
// FunctionLibrary.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/text_copy.h"

namespace plat {
namespace {

constexpr DWORD kTextSize = 240;

// A REG_SZ value of at most N - 1 bytes (N with its NUL), terminated; false
// when absent, of another type or longer.
template <size_t N>
bool ReadText(HKEY key, const char* value, char (&text)[N]) {
    DWORD type = 0;
    DWORD size = N - 1;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) {
        return false;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    text[size <= N - 1 ? size : N - 1] = '\0';  // stored strings need not end in NUL
    return true;
}

void ReadRegistration(HKEY key, PassThruRegistration* reg) {
    *reg = PassThruRegistration{};
    char text[kTextSize + 1];
    if ((reg->hasName = ReadText(key, "Name", text))) win32::CopyCut(reg->name, sizeof reg->name, text);
    if ((reg->hasVendor = ReadText(key, "Vendor", text))) win32::CopyCut(reg->vendor, sizeof reg->vendor, text);
    // The library path is read whole or not at all: a path longer than the
    // record keeps is absent, as a cut one would name another file.
    char path[sizeof reg->functionLibrary + 1];
    reg->hasFunctionLibrary = ReadText(key, "FunctionLibrary", path) && std::strlen(path) < sizeof reg->functionLibrary;
    if (reg->hasFunctionLibrary) win32::CopyCut(reg->functionLibrary, sizeof reg->functionLibrary, path);
}

}  // namespace

void ForEachPassThruRegistration(bool (*visit)(const PassThruRegistration& reg, void* context), void* context) {
    if (visit == nullptr) return;
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &software) != ERROR_SUCCESS) return;
    HKEY root = nullptr;
    LONG opened = RegOpenKeyExA(software, "PassThruSupport.04.04", 0, KEY_READ, &root);
    RegCloseKey(software);
    if (opened != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        char name[kTextSize];
        DWORD nameSize = sizeof name;
        LONG result = RegEnumKeyExA(root, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;  // a name too long for us: skip that key
        if (result != ERROR_SUCCESS) break;
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        PassThruRegistration reg;
        ReadRegistration(key, &reg);
        RegCloseKey(key);
        if (!visit(reg, context)) break;
    }
    RegCloseKey(root);
}

}  // namespace plat
