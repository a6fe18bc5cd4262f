// J2534 registrations: the subkeys of HKLM\Software\PassThruSupport.04.04,
// each with the values Name, Vendor and FunctionLibrary. The registry does
// not promise an enumeration order, so the subkeys are taken in key-name
// order with letter case ignored (the order Registry Editor shows): which of
// two registrations of one adapter wins does not depend on the machine.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/text_copy.h"

namespace plat {
namespace {

constexpr DWORD kTextSize = 240;
constexpr char kRootName[] = "HKLM\\Software\\PassThruSupport.04.04";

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

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Key-name order, letter case ignored; names equal but for case by their bytes.
bool KeyNameBefore(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = UpperAscii(a[i]);
        char y = UpperAscii(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

struct SubkeyList {
    std::vector<std::string> names;
    int tooLong = 0;  // names longer than kTextSize - 1
};

SubkeyList SubkeysOf(HKEY root) {
    SubkeyList list;
    for (DWORD index = 0;; ++index) {
        char name[kTextSize];
        DWORD nameSize = sizeof name;
        LONG result = RegEnumKeyExA(root, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) {
            ++list.tooLong;
            continue;
        }
        if (result != ERROR_SUCCESS) break;
        list.names.emplace_back(name, nameSize);
    }
    std::sort(list.names.begin(), list.names.end(), KeyNameBefore);
    return list;
}

void SetSource(PassThruRegistration* reg, const std::string& name) {
    std::string source = std::string(kRootName) + "\\" + name;
    win32::CopyCut(reg->source, sizeof reg->source, source.c_str());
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
    SubkeyList subkeys = SubkeysOf(root);
    bool more = true;
    for (const std::string& name : subkeys.names) {
        PassThruRegistration reg;
        HKEY key = nullptr;
        LONG opened = RegOpenKeyExA(root, name.c_str(), 0, KEY_READ, &key);
        if (opened == ERROR_SUCCESS) {
            ReadRegistration(key, &reg);
            RegCloseKey(key);
        } else {
            reg = PassThruRegistration{};
            std::snprintf(reg.problem, sizeof reg.problem, "the key cannot be opened (error %ld)",
                          static_cast<long>(opened));
        }
        SetSource(&reg, name);
        if (!(more = visit(reg, context))) break;
    }
    // A key whose name is too long to open by it is named by the place only.
    for (int i = 0; more && i < subkeys.tooLong; ++i) {
        PassThruRegistration reg{};
        win32::CopyCut(reg.source, sizeof reg.source, kRootName);
        std::snprintf(reg.problem, sizeof reg.problem, "a subkey's name is longer than %lu characters",
                      static_cast<unsigned long>(kTextSize - 1));
        more = visit(reg, context);
    }
    RegCloseKey(root);
}

}  // namespace plat
