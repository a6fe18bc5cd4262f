// Libraries the tools load at run time through the platform layer, as
// applications load J2534 and RP1210 libraries: their file names on this
// system, their exports resolved by name, and their release.
#pragma once

#include <string>

#include "platform/platform.h"

// Resolves the export `name` into target; when the library lacks it, returns
// false with "the library does not export <name>" in error.
template <typename T>
bool ResolveExport(void* handle, const char* name, T& target, std::string& error) {
    target = reinterpret_cast<T>(plat::FindLibrarySymbol(handle, name));
    if (target == nullptr) error = std::string("the library does not export ") + name;
    return target != nullptr;
}

// Frees the library, if one is loaded, and clears the handle.
void FreeRuntimeLibrary(void*& handle);

// The file name of a library on this system ("QUARLEX" -> "QUARLEX.DLL",
// "libQUARLEX.so").
std::string RuntimeLibraryFileName(const std::string& name);
