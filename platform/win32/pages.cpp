// Large blocks from VirtualAlloc, which hands out zero-filled pages that are
// committed on first touch.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

void* AllocatePages(size_t bytes) {
    if (bytes == 0) bytes = 1;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* block) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace plat
