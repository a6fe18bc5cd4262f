// What the J1939 network services offer the rest of the driver: address
// claim, and the broadcast and connection-mode transport. Worker thread only.
#pragma once

#include <cstdint>

#include "driver/j1939/address_slot.h"
#include "driver/requests/api_request.h"
#include "quarlex_j2534.h"

// ---- What the worker runs (the records: driver/requests/api_request.h) ----

// claim_poll.cpp: the poll of a blocking Protect J1939 Address.
int16_t HandleCommandPoll(CommandRequest* req);

// ---- Address claim (address_claim.cpp) ----

// Starts the claim of an address for a client, or joins the slot that holds
// it: 0, ERR_INVALID_CLIENT_ID (not a J1939 client), ERR_ADDRESS_CLAIM_FAILED
// (table full) or ERR_COULD_NOT_TX_ADDRESS_CLAIMED (the library refused the
// Address Claimed frame; recorded with the library's text).
int16_t ProtectAddress(int clientIndex, uint8_t address, const uint8_t name[8]);
// True when the client already protects the address in a slot that is
// claiming or holds it; the slot takes over the new NAME.
// Neither this nor ProtectAddress touches the client's PostAfterClaim: the
// Protect J1939 Address command sets it from the mode of the new request
// before either call, so that a re-protected address keeps the new mode.
bool RefreshMemberName(int clientIndex, uint8_t address, const uint8_t name[8]);
// Gives up the J1939 addresses of a client: one address, or 0xFF for all of
// them. 0, ERR_INVALID_CLIENT_ID or ERR_ADDRESS_RELEASE_FAILED.
int16_t ReleaseAddress(int clientIndex, uint8_t which);
// True when the client is a member of a used slot with that address.
bool HoldsAddress(int clientIndex, uint8_t address);
// Address-claim traffic of a received frame: 1 when it was consumed.
int OnClaimFrame(int connectIndex, const PASSTHRU_MSG& msg);

// A J1939 client disconnects (j1939_leave.cpp): its addresses are released
// as by ReleaseAddress(client, 0xFF); when no other J1939 client is left on
// its channel, the channel's broadcast receptions end too, so that one begun
// for the last client is never finished for the next (a CAN client may keep
// the channel open in between).
void LeaveJ1939Services(int clientIndex);

// ---- The tick (j1939_tick.cpp) ----

// One tick of the J1939 timers, run by the worker every tick period after
// the receive poll: for each connection that carries J1939 clients, the
// time-outs of its broadcast receptions, then for each held address its
// broadcast transmission, its connection-mode timers and its claim timer, in
// that order, and the delay of each pending Cannot Claim of a lost address.
// The timers count these ticks, never a clock.
void TickJ1939();

// ---- Transport (bam_*.cpp, cm_*.cpp, transport_*.cpp) ----

// Sends a J1939 message of more than 8 data bytes (transmit layout, size 15
// to 1791) from an address the client protects: by BAM to the global
// address, or by RTS/CTS when the how-to-send bit 7 is clear and the
// destination is not global. A BAM starts at the next tick, an RTS/CTS
// transfer with the RTS written now; while the address is still being
// claimed, either first frame waits for the tick that finds the claim
// standing.
// Returns 0, a notification number 1..127 (notify set), or an error code:
// ERR_MESSAGE_TOO_LONG, ERR_ADDRESS_LOST, ERR_ADDRESS_NEVER_CLAIMED,
// ERR_TX_QUEUE_FULL, ERR_MESSAGE_NOT_SENT. A numbered transfer ends with
// (ERR_TXMESSAGE_STATUS, number) on success and (ERR_TXMESSAGE_STATUS,
// number + 128) on every other end.
int16_t StartTransportSend(int clientIndex, const uint8_t* message, int16_t size, int16_t notify, int16_t block);
// The send poll of a J1939 client after a blocking send: 0 when its transport
// transfer completed (EndOfMsgAck received, or the last TP.DT of a BAM
// written) or the last send was a single frame; ERR_MESSAGE_NOT_SENT while
// the transfer runs or when it ended without success; ERR_ADDRESS_LOST when
// it ended without success and the address is gone. The caller ends the
// wait at once when TransportSendPending is false; while it is true, the
// transfer's own end ends the wait (see AbandonTransportSend).
int16_t PollTransportSend(int clientIndex);
// True while a blocking transport send of the client runs.
bool TransportSendPending(int clientIndex);
// The blocked sender's BlockTimeout has passed, counted from the start of
// the call, while its transfer runs. A broadcast ends by itself within its
// length (at most 255 packets, paced by the tick), so it goes on and the
// answer is false. A connection-mode transfer that its receiver keeps
// granting packets goes on too, however long it takes (false). One that has
// sent nothing for BlockTimeout since its RTS or its last packets (its
// receiver holds it open with CTS of 0 packets, which can last for ever), or
// that still waits for its address, ends with an Abort (reason 3) to the
// receiver where its RTS went out, and the answer is true. So a blocking
// send that reports ERR_MESSAGE_NOT_SENT never sends on.
bool AbandonTransportSend(int clientIndex);
// Transport frames of a received frame (TP.CM, TP.DT on data page 0): 1 when
// consumed, 0 when the frame is no transport frame or the application
// packetizes.
int OnTransportFrame(int connectIndex, const PASSTHRU_MSG& msg);

// Why the transfers of a slot stop.
enum class SlotStop {
    Lost,      // another node took the address: the transfers end silently
    Released,  // the driver gives the address up: each open connection-mode
               // session gets an Abort first
};
// Ends every transfer of a slot. The address claim calls it before it frees
// the slot: when the address is lost (while claiming or holding it) with
// SlotStop::Lost, when the last member releases it with SlotStop::Released.
// Every numbered transmission gets its failure notification, and its
// sender's pending flag is cleared.
void StopSlotTransfers(int connectIndex, AddressSlot& slot, SlotStop why);
// Ends the transmissions of one client in a slot that it leaves while other
// members keep the address: its broadcast, and its connection-mode
// transmissions after an Abort to each receiver. Failure notifications and
// pending flags as for StopSlotTransfers.
void StopClientTransfers(int connectIndex, AddressSlot& slot, int clientIndex);
