// Environment variables, the Windows directory's stand-in and the path separator.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/text_copy.h"

namespace plat {

bool GetEnvironmentText(const char* name, char* out, size_t outSize) {
    if (name == nullptr) return false;
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    posix::CopyCut(out, outSize, value);
    return true;
}

bool SetEnvironmentText(const char* name, const char* value) {
    return name != nullptr && value != nullptr && setenv(name, value, 1) == 0;
}

size_t GetSystemWindowsDirectory(char* out, size_t outSize) {
    static constexpr char kDirectory[] = "/etc/quarlex";
    constexpr size_t kLength = sizeof(kDirectory) - 1;
    // A cut directory would name another place: too small a buffer fails, as
    // GetWindowsDirectoryA does.
    if (out == nullptr || outSize <= kLength) {
        if (out != nullptr && outSize > 0) out[0] = '\0';
        return 0;
    }
    std::memcpy(out, kDirectory, kLength + 1);
    return kLength;
}

char PathSeparator() { return '/'; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace plat
