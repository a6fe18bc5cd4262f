// Shared libraries through LoadLibraryA.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace plat {

Library LoadSharedLibrary(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return LoadLibraryA(path);
}

void* FindLibrarySymbol(Library lib, const char* name) {
    if (lib == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void FreeSharedLibrary(Library lib) {
    if (lib != nullptr) FreeLibrary(static_cast<HMODULE>(lib));
}

size_t SharedLibraryFileName(const char* implementation, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return 0;
    int n = std::snprintf(out, outSize, "%s.DLL", implementation != nullptr ? implementation : "");
    if (n < 0) n = 0;
    return size_t(n) < outSize ? size_t(n) : outSize - 1;
}

}  // namespace plat
