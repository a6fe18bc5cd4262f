#include "driver/api/wait_limits.h"

#include <atomic>

namespace {

constexpr uint32_t kDefaults[] = {kWorkerWaitMs,    kFirstConnectWaitMs, kInitWaitMs,
                                  kInitPostPauseMs, kExitWaitMs,         kSendQueueBlockMs};
static_assert(sizeof kDefaults / sizeof kDefaults[0] == static_cast<size_t>(WaitLimit::Count));

std::atomic<uint32_t> Overrides[static_cast<int>(WaitLimit::Count)] = {};

}  // namespace

uint32_t WaitLimitMs(WaitLimit limit) {
    uint32_t ms = Overrides[static_cast<int>(limit)].load(std::memory_order_relaxed);
    return ms != 0 ? ms : kDefaults[static_cast<int>(limit)];
}

void SetWaitLimitMs(WaitLimit limit, uint32_t ms) { Overrides[static_cast<int>(limit)].store(ms); }
