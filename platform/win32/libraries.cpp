// Shared libraries through LoadLibraryA.
#include <windows.h>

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

}  // namespace plat
