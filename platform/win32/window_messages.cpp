// Registered window messages and posts to an application's window.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

uint32_t RegisterNamedMessage(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    return RegisterWindowMessageA(name);
}

bool PostToWindow(uintptr_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    // PostMessageA with no window would post to the calling thread instead.
    if (window == 0) return false;
    return PostMessageA(reinterpret_cast<HWND>(window), message, wParam, static_cast<LPARAM>(lParam)) != 0;
}

}  // namespace plat
