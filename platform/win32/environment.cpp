// Environment variables, the Windows directory and the path separator.
#include <windows.h>
// <windows.h> maps this name to GetSystemWindowsDirectoryA; ours must keep it.
#undef GetSystemWindowsDirectory

#include <string>

#include "platform/platform.h"
#include "platform/win32/text_copy.h"

namespace plat {

bool GetEnvironmentText(const char* name, char* out, size_t outSize) {
    if (name == nullptr) return false;
    // GetEnvironmentVariableA copies nothing into too small a buffer and
    // returns the size needed; read the whole value, then cut it.
    DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) return false;  // absent (an empty variable needs 1, for its NUL)
    std::string value(needed, '\0');
    DWORD length = GetEnvironmentVariableA(name, value.data(), needed);
    if (length >= needed) return false;  // changed in between
    value.resize(length);
    win32::CopyCut(out, outSize, value.c_str());
    return true;
}

bool SetEnvironmentText(const char* name, const char* value) {
    return name != nullptr && value != nullptr && SetEnvironmentVariableA(name, value) != 0;
}

size_t GetSystemWindowsDirectory(char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return 0;
    UINT length = GetWindowsDirectoryA(out, static_cast<UINT>(outSize));
    // A result of outSize or more is the size needed: nothing was copied.
    if (length == 0 || length >= outSize) {
        out[0] = '\0';
        return 0;
    }
    return length;
}

char PathSeparator() { return '\\'; }

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace plat
