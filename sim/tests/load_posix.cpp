// Library loading and environment for the tests on Linux.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include "sim/tests/sim_library.h"

void* LoadSimLibrary(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void SetEnvironment(const char* name, const char* value) {
    if (*value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string TempPath(const char* name) {
    return "/tmp/quarlexsim_" + std::to_string(getpid()) + "_" + name;
}
