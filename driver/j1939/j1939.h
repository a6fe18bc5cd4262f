// What the J1939 network services offer the rest of the driver: address
// claim, and the broadcast and connection-mode transport. Worker thread only.
#pragma once

#include <cstdint>

#include "quarlex_j2534.h"
#include "driver/j1939/address_slot.h"

// ---- Address claim (address_claim.cpp) ----

// Starts the claim of an address for a client, or joins the slot that holds
// it: 0, ERR_INVALID_CLIENT_ID (not a J1939 client), ERR_ADDRESS_CLAIM_FAILED
// (table full) or ERR_COULD_NOT_TX_ADDRESS_CLAIMED.
int16_t ProtectAddress(int clientIndex, uint8_t address, const uint8_t name[8]);
// True when the client already protects the address in a slot that is
// claiming or holds it; the slot takes over the new NAME.
// Neither this nor ProtectAddress touches the client's PostAfterClaim: the
// Protect J1939 Address command sets it from the mode of the new request
// before either call, so that a re-protected address keeps the new mode.
bool RefreshMemberName(int clientIndex, uint8_t address, const uint8_t name[8]);
// ReleaseAddress is declared in driver/api/handlers.h.
// True when the client is a member of a used slot with that address.
bool HoldsAddress(int clientIndex, uint8_t address);
// Address-claim traffic of a received frame: 1 when it was consumed.
int OnClaimFrame(int connectIndex, const PASSTHRU_MSG& msg);

// ---- Transport (bam*.cpp, cm_*.cpp) ----

// Sends a J1939 message of more than 8 data bytes (transmit layout, size 15
// to 1791): 0, a notification number 1..127, or an error code.
int16_t StartTransportSend(int clientIndex, const uint8_t* message, int16_t size, int16_t notify, int16_t block);
// The send poll of a J1939 client: 0 when its transfer is over,
// ERR_MESSAGE_NOT_SENT while it runs, ERR_ADDRESS_LOST when the address went.
int16_t PollTransportSend(int clientIndex);
// Transport frames of a received frame: 1 when it was consumed.
int OnTransportFrame(int connectIndex, const PASSTHRU_MSG& msg);
// Ends every transfer of a slot, whichever client started it (the address is
// lost or released; a releasing member has already left Members). The
// address claim calls it just before it frees the slot. Each sender's
// BamTxPending / CmTxPending is cleared, its blocked send poll ends, and each
// numbered transfer that ends so posts (ERR_TXMESSAGE_STATUS, number + 128).
// The claim state tells whether the address is still ours:
// - Claiming or HaveAddress: a release; an Abort goes out for every open
//   connection-mode session (both directions) before the address is given up;
// - Idle or Lost: the address was lost to another node; nothing is sent from it.
void StopSlotTransfers(int connectIndex, AddressSlot& slot);
// Ends the transfers of one member that leaves a slot whose address stays
// ours (other members remain): the broadcast transfer if the client sends
// it, and the client's connection-mode transmit sessions (with an Abort
// each), clearing its pending flags and posting (ERR_TXMESSAGE_STATUS,
// number + 128) for numbered transfers.
void StopClientTransfers(int connectIndex, AddressSlot& slot, int clientIndex);
