// Shared libraries through dlopen.
#include <dlfcn.h>

#include <cstdio>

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

size_t SharedLibraryFileName(const char* implementation, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return 0;
    int n = std::snprintf(out, outSize, "lib%s.so", implementation != nullptr ? implementation : "");
    if (n < 0) n = 0;
    return size_t(n) < outSize ? size_t(n) : outSize - 1;
}

}  // namespace plat
