// What the files of driver/j1939 share among themselves (worker thread only).
// The rest of the driver uses driver/j1939/j1939.h.
#pragma once

#include <cstdint>

#include "quarlex_j2534.h"
#include "driver/j1939/address_slot.h"
#include "driver/j1939/claim_state.h"

// The J1939 timers count ticks of the worker, each worth this many ms.
constexpr int32_t kJ1939TickMs = 31;

// Writes one frame to the connection's channel (one message, time-out 0):
// the J2534 status.
int32_t WriteJ1939Frame(int connectIndex, PASSTHRU_MSG& msg);

// ---- Address claim (claim_machine.cpp, claim_receive.cpp) ----

// Runs one event through a slot's claim state machine: 0 or an RP1210 code.
int16_t RunClaimMachine(int connectIndex, AddressSlot& slot, ClaimEvent event);
// Advances the delayed Cannot Claim answers of a connection's lost slots by
// one tick and sends those that are due.
void TickClaimReplies(int connectIndex);
// Sends every delayed Cannot Claim of the connection at once.
void FlushClaimReplies(int connectIndex);
// The used slot with the lowest index, nullptr when every slot is free.
AddressSlot* FirstUsedSlot(int connectIndex);
