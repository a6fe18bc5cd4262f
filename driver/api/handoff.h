// The hand-off of a request from an exported call to the worker: a done
// semaphore created for every post and a small control block that settles
// who may still touch the request when the caller's wait runs out.
//
// The caller's record lives in its stack frame and holds pointers into the
// application's buffers, so the worker may use it only while the caller is
// still waiting. When the wait runs out before the worker has taken the
// message, the caller marks the hand-off abandoned and returns; the worker
// later finds the mark, skips the request without touching the record and
// closes the semaphore. When the worker has already begun the handler, the
// caller waits for it to finish, so the result it returns always matches what
// the handler did to the tables.
#pragma once

#include <cstdint>

#include "driver/api/api_request.h"

// Caller side. Begin creates the done semaphore (nullptr on failure).
HandOff* BeginHandOff();
// Posts message with the hand-off as lParam; false when the post was refused.
bool PostHandOff(HandOff* handOff, uint32_t threadId, uint32_t message, ApiRequest* request);
// Waits for the worker. True when the handler has run (the result stands in
// the record); false when the wait ran out and the request was abandoned, in
// which case the hand-off belongs to the worker and must not be touched again.
bool WaitHandOff(HandOff* handOff, uint32_t timeoutMs);
// Closes the semaphore and frees the hand-off (after a completed wait, a
// refused post, or when the caller gives up before posting).
void EndHandOff(HandOff* handOff);
// Waits for the semaphore itself, as the start-up does between retries of its
// first post; true when it was signalled.
bool PauseOnHandOff(HandOff* handOff, uint32_t timeoutMs);

// Worker side. Claim returns false for an abandoned hand-off, which it frees;
// otherwise *request is the caller's record (nullptr for messages without one).
bool ClaimHandOff(uintptr_t lParam, ApiRequest** request);
// Releases the caller after the handler has written its result.
void FinishHandOff(uintptr_t lParam);

// Test seam: the next n hand-offs fail to create their semaphore.
void FailNextHandOffSemaphores(int n);
