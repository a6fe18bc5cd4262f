#include "driver/api/handoff.h"

#include <atomic>

#include "platform/platform.h"

// One control block per request in flight. The state moves
//   Free -> Reserved (caller) -> Posted (caller) -> Running (worker) -> Done (worker) -> Free (caller)
// or, when the caller's wait runs out first,
//   Posted -> Abandoned (caller) -> Free (worker).
struct HandOff {
    std::atomic<int> State{0};
    plat::Semaphore Done = nullptr;
    ApiRequest* Request = nullptr;
};

namespace {

enum : int { kFree, kReserved, kPosted, kRunning, kDone, kAbandoned };

// Requests in flight at once: one per waiting application thread, plus those
// abandoned to a worker that has not reached them yet.
constexpr int kHandOffSlots = 256;
constexpr int32_t kDoneSemaphoreMaximum = 10;

HandOff Slots[kHandOffSlots];
std::atomic<int> FailSemaphores{0};

bool SemaphoreCreationFails() {
    int n = FailSemaphores.load();
    while (n > 0) {
        if (FailSemaphores.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

HandOff* ReserveSlot() {
    for (HandOff& slot : Slots) {
        int expected = kFree;
        if (slot.State.compare_exchange_strong(expected, kReserved, std::memory_order_acquire)) return &slot;
    }
    return nullptr;
}

void ReleaseSlot(HandOff* handOff) {
    plat::CloseSemaphoreObject(handOff->Done);
    handOff->Done = nullptr;
    handOff->Request = nullptr;
    handOff->State.store(kFree, std::memory_order_release);
}

}  // namespace

HandOff* BeginHandOff() {
    HandOff* handOff = ReserveSlot();
    if (handOff == nullptr) return nullptr;
    handOff->Done = SemaphoreCreationFails() ? nullptr : plat::CreateSemaphoreObject(0, kDoneSemaphoreMaximum);
    if (handOff->Done == nullptr) {
        handOff->State.store(kFree, std::memory_order_release);
        return nullptr;
    }
    return handOff;
}

bool PostHandOff(HandOff* handOff, uint32_t threadId, uint32_t message, ApiRequest* request) {
    handOff->Request = request;
    if (request != nullptr) request->Done = handOff;
    handOff->State.store(kPosted, std::memory_order_release);
    if (plat::PostToThread(threadId, message, 0, reinterpret_cast<uintptr_t>(handOff))) return true;
    handOff->State.store(kReserved, std::memory_order_relaxed);
    return false;
}

bool WaitHandOff(HandOff* handOff, uint32_t timeoutMs) {
    if (plat::WaitSemaphoreObject(handOff->Done, timeoutMs) == plat::WaitResult::Signaled) return true;
    int expected = kPosted;
    if (handOff->State.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel)) return false;
    // The worker is running the handler (or has just finished it): its result
    // is about to stand in the record.
    plat::WaitSemaphoreObject(handOff->Done, plat::kInfinite);
    return true;
}

void EndHandOff(HandOff* handOff) { ReleaseSlot(handOff); }

bool PauseOnHandOff(HandOff* handOff, uint32_t timeoutMs) {
    return plat::WaitSemaphoreObject(handOff->Done, timeoutMs) == plat::WaitResult::Signaled;
}

bool ClaimHandOff(uintptr_t lParam, ApiRequest** request) {
    auto* handOff = reinterpret_cast<HandOff*>(lParam);
    int expected = kPosted;
    if (!handOff->State.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
        // Abandoned by its caller: nobody else will free it.
        ReleaseSlot(handOff);
        return false;
    }
    *request = handOff->Request;
    return true;
}

void FinishHandOff(uintptr_t lParam) {
    auto* handOff = reinterpret_cast<HandOff*>(lParam);
    plat::Semaphore done = handOff->Done;
    handOff->State.store(kDone, std::memory_order_release);
    plat::ReleaseSemaphoreObject(done, 1);
}

void FailNextHandOffSemaphores(int n) { FailSemaphores.store(n); }
