#include "tools/common/runtime_library.h"

void FreeRuntimeLibrary(void*& handle) {
    if (handle != nullptr) plat::FreeSharedLibrary(handle);
    handle = nullptr;
}

std::string RuntimeLibraryFileName(const std::string& name) {
    char fileName[300];
    plat::SharedLibraryFileName(name.c_str(), fileName, sizeof fileName);
    return fileName;
}
