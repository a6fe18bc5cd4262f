// The hand-off of a request from an exported call to the worker: a fixed
// table of slots, each holding the request record, the bytes the request
// carries either way, and the done semaphore created for every post.
//
// The worker writes only into the slot, never into the application's
// memory. Caller and worker each hold the slot from the post on, and the
// last one out frees it:
// - the caller's wait ends signalled: it copies the answer out and leaves;
// - the wait runs out before the worker has taken the message: the caller
//   withdraws the request (the worker will find it no longer posted and
//   skip it) and frees the slot at once; so a request left queued behind an
//   exit message gives its slot back too;
// - the wait runs out while the handler runs: the caller leaves at its
//   limit, and the worker frees the slot when the handler is done. The late
//   answer is discarded with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "driver/requests/api_request.h"

struct HandOff;

// ---- Caller side ----

// Reserves a free slot for the caller alone and creates its done semaphore;
// nullptr when none is free or the semaphore cannot be created.
HandOff* BeginHandOff();
// The slot's record storage (kRequestRecordSize bytes), to place a record in.
void* HandOffRecordStorage(HandOff* handOff);
// Makes record, placed in the slot's record storage, the request the worker
// is given. Without one the worker gets nullptr (exit, drain).
void SetHandOffRequest(HandOff* handOff, ApiRequest* record);
// Places a copy of call in the slot as its request.
template <class R>
R* PlaceRequest(HandOff* handOff, const R& call) {
    static_assert(sizeof(R) <= kRequestRecordSize && alignof(R) <= alignof(std::max_align_t));
    R* record = new (HandOffRecordStorage(handOff)) R(call);
    SetHandOffRequest(handOff, record);
    return record;
}
// At least size bytes of slot storage for the bytes a request carries,
// aligned for any structure; kept for the slot's next requests. nullptr when
// the storage cannot grow.
unsigned char* HandOffBytes(HandOff* handOff, size_t size);
// The request placed in the slot.
ApiRequest* HandOffRequest(const HandOff* handOff);
// Posts message with the slot as lParam; false when the post was refused
// (the slot is then the caller's alone again).
bool PostHandOff(HandOff* handOff, uint32_t threadId, uint32_t message);
// Waits at most timeoutMs for the answer. True when it came in time: the
// caller may read the slot, then leaves with EndHandOff. False when the wait
// ran out: the caller has left, and must not touch the slot again.
bool WaitHandOff(HandOff* handOff, uint32_t timeoutMs);
// The caller leaves the slot (after a signalled wait, a refused post, or
// before posting).
void EndHandOff(HandOff* handOff);
// Waits for the semaphore of a slot that is not posted, as the start-up does
// between retries of its first post; true when it was signalled.
bool PauseOnHandOff(HandOff* handOff, uint32_t timeoutMs);
// At detach, once the worker has stopped: gives back the byte storage of
// every slot that no one holds, so that an unload leaves none of it behind
// (a slot grows it again when next used).
void ReleaseHandOffStorage();

// ---- Worker side ----

// The slot that lParam names, taken by the worker: nullptr unless lParam is
// exactly one of the table's slots, posted with this message and not yet
// taken. Anything else (another process's post, a request its caller has
// withdrawn) is ignored.
HandOff* ClaimHandOff(uint32_t message, uintptr_t lParam);
// Releases the caller after the handler has written its result, and leaves.
void FinishHandOff(HandOff* handOff);

// The exit message's hand-off. The answer to MSG_EXIT must be the last thing
// the worker does in the library's code (the library may be unloaded as soon
// as detach has it), so the worker leaves the slot before it releases the
// caller, and the caller frees it. A detach that gives up leaves the slot to
// the worker, which frees it if it comes back (or, in the instant between
// the worker leaving and its release, to no one: one slot at unload).
bool WaitExitHandOff(HandOff* handOff, uint32_t timeoutMs);
void AnswerExitHandOff(HandOff* handOff);

// ---- Test seams ----

// The next n hand-offs fail to create their semaphore.
void FailNextHandOffSemaphores(int n);
// The next n posts of a hand-off are refused.
void FailNextHandOffPosts(int n);
// Slots held by a caller or the worker.
int HandOffSlotsInUse();
// Address of slot i (0..), to forge posts with.
uintptr_t HandOffSlotAddress(int i);
