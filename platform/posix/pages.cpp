// Large blocks from mmap. The block's length is kept in a header page in
// front of it, because munmap needs it back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

namespace plat {

namespace {

size_t HeaderBytes() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

void* AllocatePages(size_t bytes) {
    size_t header = HeaderBytes();
    if (bytes > SIZE_MAX - header) return nullptr;
    size_t total = bytes + header;
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    *static_cast<size_t*>(base) = total;
    return static_cast<char*>(base) + header;
}

void FreePages(void* block) {
    if (block == nullptr) return;
    char* base = static_cast<char*>(block) - HeaderBytes();
    munmap(base, *reinterpret_cast<size_t*>(base));
}

}  // namespace plat
