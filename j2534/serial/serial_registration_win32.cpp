// QuarlexSerial's registration on Windows: the subkeys of
// HKLM\Software\PassThruSupport.04.04 in key-name order, letter case ignored,
// the order in which the driver takes them, so that both read one registration.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "j2534/serial/serial_registration.h"

namespace qsim {

namespace {

constexpr DWORD kTextSize = 260;
constexpr char kRootKey[] = "Software\\PassThruSupport.04.04";

std::string Text(HKEY key, const char* value) {
    char text[kTextSize + 1] = {};
    DWORD type = 0, size = kTextSize;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
    text[size < kTextSize ? size : kTextSize] = '\0';
    return text;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string OwnPath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ReadSerialRegistration), &self))
        return "";
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(self, path, sizeof path);
    return n > 0 && n < sizeof path ? path : "";
}

struct Found {
    bool byLibrary = false, byName = false;
    SerialRegistration library, name;
};

void Consider(HKEY key, const std::string& self, Found* found) {
    SerialRegistration r;
    r.found = true;
    r.port = Text(key, "Port");
    r.listenOnly = ListenOnlyText(Text(key, "ListenOnly"));
    std::string library = Text(key, "FunctionLibrary");
    if (!found->byLibrary && !self.empty() && Lower(library) == Lower(self)) {
        found->byLibrary = true;
        found->library = r;
    }
    if (!found->byName && Text(key, "Name") == kSerialLibraryName && Text(key, "Vendor") == kSerialLibraryVendor) {
        found->byName = true;
        found->name = r;
    }
}

// Key-name order, letter case ignored; names equal but for case by their bytes.
// (Upper case, as the driver compares: '_' sorts after the letters.)
bool KeyNameBefore(const std::string& a, const std::string& b) {
    auto upper = [](std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    std::string x = upper(a), y = upper(b);
    return x != y ? x < y : a < b;
}

std::vector<std::string> SubkeysOf(HKEY root) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[kTextSize];
        DWORD size = sizeof name;
        LONG result = RegEnumKeyExA(root, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    std::sort(names.begin(), names.end(), KeyNameBefore);
    return names;
}

}  // namespace

SerialRegistration ReadSerialRegistration() {
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRootKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return {};
    std::string self = OwnPath();
    Found found;
    for (const std::string& name : SubkeysOf(root)) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        Consider(key, self, &found);
        RegCloseKey(key);
    }
    RegCloseKey(root);
    if (found.byLibrary) return found.library;
    return found.byName ? found.name : SerialRegistration{};
}

}  // namespace qsim
