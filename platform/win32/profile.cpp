// Profile (INI) files through GetPrivateProfileStringA and GetPrivateProfileIntA.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

size_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* out, size_t outSize,
                         const char* path) {
    if (out == nullptr || outSize == 0) return 0;
    // A null section or key would list names instead of reading one value.
    if (section == nullptr || key == nullptr) {
        out[0] = '\0';
        return 0;
    }
    DWORD size = outSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(outSize);
    return GetPrivateProfileStringA(section, key, defaultValue != nullptr ? defaultValue : "", out, size, path);
}

int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    // The UINT result carries negative numbers in two's complement.
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, defaultValue, path));
}

}  // namespace plat
