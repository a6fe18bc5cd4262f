// Shared libraries through dlopen.
#include <dlfcn.h>

#include "platform/platform.h"

namespace plat {

Library LoadSharedLibrary(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    // Resolve everything at once, so a library with missing symbols fails
    // here rather than at its first call; keep its symbols to itself.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* FindLibrarySymbol(Library lib, const char* name) {
    if (lib == nullptr || name == nullptr) return nullptr;
    return dlsym(lib, name);
}

void FreeSharedLibrary(Library lib) {
    if (lib != nullptr) dlclose(lib);
}

}  // namespace plat
