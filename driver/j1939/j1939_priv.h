// What the files of driver/j1939 share among themselves (worker thread
// only): the steps of the tick, the claim machine and the helpers of the
// transport. The J1939 timers count ticks, each worth kTickPeriodMs. The
// rest of the driver uses driver/j1939/j1939.h.
#pragma once

#include <cstdint>

#include "driver/connections/tables.h"
#include "driver/j1939/address_slot.h"
#include "driver/j1939/claim_state.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/tp_frames.h"
#include "driver/j1939/transport_state.h"
#include "driver/requests/tick_period.h"
#include "quarlex_j1939.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

// Writes one frame to the connection's channel (one message, time-out 0):
// the J2534 status.
int32_t WriteJ1939Frame(int connectIndex, PASSTHRU_MSG& msg);

// ---- The steps of TickJ1939 ----
// Once per connection: every broadcast reception ages on its own and ends
// after kBamRxTimeoutMs without a packet, whether an address is held or not.
void AgeBroadcastReceptions(int connectIndex);  // bam_rx.cpp
// Then for each used slot, in this order:
void TickBamReceive(int connectIndex, AddressSlot& slot);   // bam_rx.cpp: the slot's broadcast transmission
void TickCmTransport(int connectIndex, AddressSlot& slot);  // transport_dispatch.cpp
// Also for a free slot whose address was lost while a Cannot Claim answer
// is pending (ClaimAnswerPending).
void TickAddressClaim(int connectIndex, AddressSlot& slot);  // address_claim.cpp

// ---- Address claim (claim_machine.cpp, claim_receive.cpp) ----

// Runs one event through a slot's claim state machine: 0 or an RP1210 code.
int16_t RunClaimMachine(int connectIndex, AddressSlot& slot, ClaimEvent event);

// A transfer's first frame waits for this: a node sends from an address only
// once its claim stands.
inline bool SlotHoldsAddress(const AddressSlot& slot) { return slot.Claim.State == ClaimState::HaveAddress; }
// A lost address's slot (free) with a Cannot Claim on its way.
inline bool ClaimAnswerPending(const AddressSlot& slot) {
    return slot.Claim.State == ClaimState::Lost && slot.Claim.ReplyPending;
}

// How-to-send byte of LastTxMessage while a broadcast runs: the send poll
// recognises it.
constexpr uint8_t kBamMarker = 0x87;

// ---- Transport time-outs (ms) ----
constexpr int32_t kBamRxTimeoutMs = 750;  // between two packets of a broadcast
constexpr int32_t kCmTimeoutMs = 1250;    // without a frame of the peer
// Ticks between two TP.DT of a broadcast: 62 ms, inside the 50..200 ms that
// receivers expect.
constexpr int32_t kBamPacketGapTicks = 2;
// Packets the driver asks for per CTS when it sends, and the most it sends
// in one burst.
constexpr int kCmBurstMax = 16;
// CTS the receiver sends again for missing packets before it gives up.
constexpr int kCmMaxRetransmits = 2;

// ---- Slots and frames (transport_io.cpp) ----

// The used slot of the connection whose address is `address`, or nullptr.
AddressSlot* SlotWithAddress(int connectIndex, uint8_t address);
// The used slot with that address in which the client is a member, or nullptr.
AddressSlot* MemberSlot(int clientIndex, uint8_t address);
// Writes frames to the connection's channel (time-out 0): the J2534 status.
int32_t WriteFrames(int connectIndex, PASSTHRU_MSG* msgs, uint32_t count);
// Builds and writes one transport frame of the slot: the J2534 status.
int32_t SendTpFrame(int connectIndex, const AddressSlot& slot, int senderClient, uint8_t pf, uint8_t destination,
                    const TpData& data);
// The end of a transfer for its sender: the notification (number, or number
// + 128 on failure, when the number is not 0), the pending flag, and the
// outcome a blocking poll reports.
enum class TransferEnd { Completed, Failed };
void EndBamTransfer(BamTxSession& tx, TransferEnd end);
void EndCmTransfer(CmTxSession& tx, TransferEnd end);

// ---- Broadcast transmit (bam_tx.cpp) ----
enum class BamEvent { Start = 0, Tick = 1, Stop = 2 };
int16_t RunBamTxMachine(int connectIndex, AddressSlot& slot, BamEvent event);

// ---- Broadcast receive (bam_rx.cpp) ----
// A TP.CM_BAM or a TP.DT to the global address: reassembled once per
// connection, in the connection's sessions (ConnectRecord::BamRx).
void OnBamAnnounce(int connectIndex, const TpFrame& frame);
void OnBamData(int connectIndex, const TpFrame& frame);
// Ends every broadcast reception of the connection, silently.
void EndBroadcastReceptions(int connectIndex);

// ---- Connection-mode transmit (cm_tx.cpp) ----
enum class CmTxEvent { Start = 0, CtsReceived = 1, AbortReceived = 2, EomReceived = 3, Tick = 4, Stop = 5 };
int16_t StartCmSend(int clientIndex, const uint8_t* message, int16_t size, int16_t notify, AddressSlot& slot,
                    int16_t block);
int16_t RunCmTxMachine(int connectIndex, AddressSlot& slot, int index, CmTxEvent event, const TpFrame* frame);
// True once the transmission's RTS went out: its receiver knows of it.
inline bool ConnectionOpen(const CmTxSession& tx) {
    return tx.State == CmTxState::WaitCts || tx.State == CmTxState::WaitEom;
}
// The open transmission of the slot to `peer` for `pgn`, or -1.
int FindCmTx(const AddressSlot& slot, uint8_t peer, const Pgn3& pgn);
// Sends an Abort to the receiver of a running transmission.
void SendCmTxAbort(int connectIndex, const AddressSlot& slot, const CmTxSession& tx, AbortReason reason);

// ---- Connection-mode receive (cm_rx.cpp) ----
enum class CmRxEvent { RtsReceived = 0, DataReceived = 1, AbortReceived = 2, Tick = 3, Stop = 4 };
int RunCmRxMachine(int connectIndex, AddressSlot& slot, int index, CmRxEvent event, const TpFrame* frame);
// The running reception of the slot from `peer`, or -1.
int FindCmRx(const AddressSlot& slot, uint8_t peer);
void OnRts(int connectIndex, AddressSlot& slot, const TpFrame& frame);
void OnEchoRts(int connectIndex, AddressSlot& slot, const TpFrame& frame);
// The loopback of an Abort we sent ends the echo reception of that transfer.
void OnEchoAbort(AddressSlot& slot, const TpFrame& frame);
// A TP.DT to one of our addresses, or the loopback of one we sent: 1, or 2
// when it completed a message.
int OnCmData(int connectIndex, AddressSlot& slot, const TpFrame& frame);
// A TP.CM that is not a broadcast announcement, for the slot it concerns.
int OnCmControl(int connectIndex, AddressSlot& slot, const TpFrame& frame);
// Sends an Abort to a peer from the slot (receive side tag).
void SendRxAbort(int connectIndex, const AddressSlot& slot, uint8_t peer, const Pgn3& pgn, AbortReason reason);

// ---- Delivery (transport_delivery.cpp) ----
// A reassembled broadcast: to every J1939 client of the connection, through
// its filter; the echo flag only for the client that sent it (senderClient,
// -1 when it came from another node).
void DeliverBroadcast(int connectIndex, const BamRxSession& rx, uint32_t timestamp, uint8_t priority, int senderClient);
// A reassembled connection-mode message to one of our addresses: to the
// members of the slot, through their filters.
void DeliverCmMessage(int connectIndex, const AddressSlot& slot, const CmRxSession& rx, uint32_t timestamp);
// The loopback of our own connection-mode message: to its sender as an echo.
void DeliverCmEcho(const CmRxSession& rx, uint32_t timestamp);
