// Finding a file by a name whose letter case may differ: Windows file systems
// compare names without regard to case themselves.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/text_copy.h"

namespace plat {

size_t FindFileIgnoringCase(const char* path, char* out, size_t outSize) {
    if (path == nullptr || out == nullptr || outSize == 0) return 0;
    out[0] = '\0';
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    if (std::strlen(path) >= outSize) return 0;
    return win32::CopyCut(out, outSize, path);
}

}  // namespace plat
