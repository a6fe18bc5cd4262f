#include "driver/api/handoff.h"

#include <atomic>

#include "platform/platform.h"

namespace {

// Slot states. The word holds the state in its low byte and, while posted or
// taken, the message id above it, so that the worker takes a slot only with
// the message it was posted with.
enum : uint32_t { kFree, kReserved, kPosted, kTaken };
constexpr uint32_t kStateMask = 0xFF;
constexpr uint32_t StateWord(uint32_t state, uint32_t message) { return state | (message << 8); }

// Requests in flight at once: one per waiting application thread, plus
// those whose caller left while the worker was running them.
constexpr int kHandOffSlots = 256;
constexpr int32_t kDoneSemaphoreMaximum = 10;
constexpr size_t kBytesGranule = 256;

}  // namespace

struct HandOff {
    std::atomic<uint32_t> State{kFree};
    // Sides holding the slot: 1 (caller) until posted, then 2; the last one
    // out frees it.
    std::atomic<int> Holders{0};
    plat::Semaphore Done = nullptr;
    ApiRequest* Request = nullptr;
    alignas(std::max_align_t) unsigned char Record[kRequestRecordSize] = {};
    unsigned char* Bytes = nullptr;  // grown by callers only, never shrunk
    size_t BytesCapacity = 0;
};

namespace {

// Constant-initialized, so that no constructor of the C runtime's runs over
// it when a DLL image that a late worker kept mapped is attached again: that
// worker still holds its exit message's slot.
constinit HandOff Slots[kHandOffSlots];
std::atomic<int> FailSemaphores{0};
std::atomic<int> FailPosts{0};

bool TakeOne(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

HandOff* ReserveSlot() {
    for (HandOff& slot : Slots) {
        uint32_t expected = kFree;
        if (slot.State.compare_exchange_strong(expected, kReserved, std::memory_order_acquire)) return &slot;
    }
    return nullptr;
}

void FreeSlot(HandOff* handOff) {
    plat::CloseSemaphoreObject(handOff->Done);
    handOff->Done = nullptr;
    handOff->Request = nullptr;
    handOff->State.store(kFree, std::memory_order_release);
}

void Leave(HandOff* handOff) {
    if (handOff->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeSlot(handOff);
}

// Takes a posted slot back before the worker has it; false when the worker
// has taken it.
bool Withdraw(HandOff* handOff) {
    uint32_t posted = handOff->State.load(std::memory_order_acquire);
    if ((posted & kStateMask) != kPosted) return false;
    if (!handOff->State.compare_exchange_strong(posted, kReserved, std::memory_order_acq_rel)) return false;
    handOff->Holders.store(1, std::memory_order_relaxed);
    return true;
}

HandOff* SlotAt(uintptr_t lParam) {
    const auto first = reinterpret_cast<uintptr_t>(&Slots[0]);
    if (lParam < first || lParam >= first + sizeof Slots) return nullptr;
    if ((lParam - first) % sizeof(HandOff) != 0) return nullptr;
    return &Slots[(lParam - first) / sizeof(HandOff)];
}

}  // namespace

HandOff* BeginHandOff() {
    HandOff* handOff = ReserveSlot();
    if (handOff == nullptr) return nullptr;
    handOff->Done = TakeOne(FailSemaphores) ? nullptr : plat::CreateSemaphoreObject(0, kDoneSemaphoreMaximum);
    if (handOff->Done == nullptr) {
        handOff->State.store(kFree, std::memory_order_release);
        return nullptr;
    }
    handOff->Request = nullptr;
    handOff->Holders.store(1, std::memory_order_relaxed);
    return handOff;
}

void* HandOffRecordStorage(HandOff* handOff) { return handOff->Record; }

void SetHandOffRequest(HandOff* handOff, ApiRequest* record) { handOff->Request = record; }

unsigned char* HandOffBytes(HandOff* handOff, size_t size) {
    if (size <= handOff->BytesCapacity && handOff->Bytes != nullptr) return handOff->Bytes;
    size_t capacity = (size / kBytesGranule + 1) * kBytesGranule;
    auto* bytes = new (std::nothrow) unsigned char[capacity];
    if (bytes == nullptr) return nullptr;
    delete[] handOff->Bytes;
    handOff->Bytes = bytes;
    handOff->BytesCapacity = capacity;
    return bytes;
}

ApiRequest* HandOffRequest(const HandOff* handOff) { return handOff->Request; }

bool PostHandOff(HandOff* handOff, uint32_t threadId, uint32_t message) {
    handOff->Holders.store(2, std::memory_order_relaxed);
    handOff->State.store(StateWord(kPosted, message), std::memory_order_release);
    bool refused = TakeOne(FailPosts);
    if (!refused && plat::PostToThread(threadId, message, 0, reinterpret_cast<uintptr_t>(handOff))) return true;
    // Only a forged post could have let the worker take it meanwhile; then
    // the answer comes as for any posted request.
    return !Withdraw(handOff);
}

bool WaitHandOff(HandOff* handOff, uint32_t timeoutMs) {
    if (plat::WaitSemaphoreObject(handOff->Done, timeoutMs) == plat::WaitResult::Signaled) return true;
    if (Withdraw(handOff)) {
        FreeSlot(handOff);
        return false;
    }
    // The worker has it: it frees the slot when the handler is done.
    Leave(handOff);
    return false;
}

void EndHandOff(HandOff* handOff) { Leave(handOff); }

void ReleaseHandOffStorage() {
    for (HandOff& slot : Slots) {
        uint32_t expected = kFree;
        if (!slot.State.compare_exchange_strong(expected, kReserved, std::memory_order_acquire)) continue;
        delete[] slot.Bytes;
        slot.Bytes = nullptr;
        slot.BytesCapacity = 0;
        slot.State.store(kFree, std::memory_order_release);
    }
}

bool PauseOnHandOff(HandOff* handOff, uint32_t timeoutMs) {
    return plat::WaitSemaphoreObject(handOff->Done, timeoutMs) == plat::WaitResult::Signaled;
}

HandOff* ClaimHandOff(uint32_t message, uintptr_t lParam) {
    HandOff* handOff = SlotAt(lParam);
    if (handOff == nullptr) return nullptr;
    uint32_t expected = StateWord(kPosted, message);
    if (!handOff->State.compare_exchange_strong(expected, StateWord(kTaken, message), std::memory_order_acq_rel)) {
        return nullptr;
    }
    return handOff;
}

void FinishHandOff(HandOff* handOff) {
    // The slot is still held by the worker here, so the semaphore is alive
    // even when the caller has already left.
    plat::ReleaseSemaphoreObject(handOff->Done, 1);
    Leave(handOff);
}

bool WaitExitHandOff(HandOff* handOff, uint32_t timeoutMs) {
    if (plat::WaitSemaphoreObject(handOff->Done, timeoutMs) == plat::WaitResult::Signaled) return true;
    if (Withdraw(handOff)) {
        FreeSlot(handOff);
        return false;
    }
    // Last out here means the worker has left and its release is on the way:
    // the semaphore must stay.
    handOff->Holders.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

void AnswerExitHandOff(HandOff* handOff) {
    if (handOff->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FreeSlot(handOff);  // detach gave up: nobody waits
        return;
    }
    plat::ReleaseSemaphoreObject(handOff->Done, 1);
}

void FailNextHandOffSemaphores(int n) { FailSemaphores.store(n); }
void FailNextHandOffPosts(int n) { FailPosts.store(n); }

int HandOffSlotsInUse() {
    int n = 0;
    for (const HandOff& slot : Slots) n += slot.State.load(std::memory_order_acquire) != kFree ? 1 : 0;
    return n;
}

uintptr_t HandOffSlotAddress(int i) { return reinterpret_cast<uintptr_t>(&Slots[i]); }
