#include "driver/requests/worker_assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

std::atomic<uint32_t> TableOwner{0};

}  // namespace

void SetTableOwner(uint32_t threadId) { TableOwner.store(threadId); }

void AssertOnWorker() {
#ifndef NDEBUG
    uint32_t owner = TableOwner.load(std::memory_order_relaxed);
    if (owner == 0) return;
    if (plat::CurrentThreadId() != owner) {
        std::fprintf(stderr, "QUARLEX: table code ran outside the worker thread\n");
        std::abort();
    }
#endif
}
