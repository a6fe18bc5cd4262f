#include "driver/requests/dll_attached.h"

#include <atomic>

namespace {

std::atomic<bool> DllAttached{false};

}  // namespace

bool IsDllAttached() { return DllAttached.load(std::memory_order_acquire); }

void SetDllAttached(bool attached) { DllAttached.store(attached, std::memory_order_release); }
