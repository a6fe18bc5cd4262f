// The transport state of one held J1939 address (part of AddressSlot): its
// broadcast and connection-mode transfers. Each transfer is one record with a
// typed state, advanced by the tick and by received frames.
#pragma once

#include <array>
#include <cstdint>

#include "quarlex_j1939.h"

constexpr int kBamRxSessions = 10;
constexpr int kCmTxSessions = 8;
constexpr int kCmRxSessions = 10;
// A session's buffer holds the largest transport message,
// J1939_TP_MAX_SIZE bytes: every packet a session accepts lies inside it.

// ---- Broadcast (BAM) transmission: one per slot ----
enum class BamTxState : int32_t {
    Idle = 0,
    FirstPending,  // the TP.CM_BAM goes out at the next tick that finds the address claimed
    Sending,       // one TP.DT every second tick
};

struct BamTxSession {
    BamTxState State = BamTxState::Idle;
    int32_t Client = -1;        // ClientIndex of the sender
    int32_t Block = 0;          // started by a blocking send
    int32_t Length = 0;         // data bytes, 9..1785
    int16_t MessageNumber = 0;  // notification number 1..127, 0 = none
    uint8_t Sequence = 0;       // next TP.DT to send, from 1
    int32_t TicksToNext = 0;    // ticks until the next TP.DT
    std::array<uint8_t, 3> Pgn = {};
    uint8_t Source = 0xFF;
    uint8_t Data[J1939_TP_MAX_SIZE];
};

// ---- Broadcast receptions: kept per connection (ConnectRecord) ----
enum class BamRxState : int32_t {
    Free = 0,
    Receiving,  // announced, packets arriving in order
};

struct BamRxSession {
    BamRxState State = BamRxState::Free;
    int32_t Size = 0;            // announced size, 9..1785
    int32_t Packets = 0;         // announced packet count
    int32_t Received = 0;        // packets stored so far, in order
    int32_t Timer = 0;           // ms since the last frame, advanced by the tick
    uint32_t LastTimestamp = 0;  // adapter time stamp (us) of the last frame
    std::array<uint8_t, 3> Pgn = {};
    uint8_t Source = 0xFF;
    uint8_t Data[J1939_TP_MAX_SIZE];
};

// ---- Connection-mode transmissions ----
enum class CmTxState : int32_t {
    Free = 0,
    WaitAddress,  // accepted while the address is being claimed: the RTS waits for the claim
    WaitCts,      // RTS or a burst sent; the receiver's CTS is due
    WaitEom,      // the last packet was sent; the EndOfMsgAck is due
};

struct CmTxSession {
    CmTxState State = CmTxState::Free;
    int32_t Client = -1;
    int32_t Block = 0;
    int16_t MessageNumber = 0;
    int32_t Length = 0;
    int32_t Timer = 0;          // ms since the RTS or the last CTS
    int32_t SinceProgress = 0;  // ms since the RTS or the last packets sent (a held connection makes none)
    int32_t Granted = 0;        // packets the last CTS allowed
    uint8_t Sequence = 1;       // next packet to send
    std::array<uint8_t, 3> Pgn = {};
    uint8_t Destination = 0xFF;
    uint8_t Source = 0xFF;
    uint8_t Data[J1939_TP_MAX_SIZE];
};

// ---- Connection-mode receptions ----
enum class CmRxState : int32_t {
    Idle = 0,
    Receiving,  // a peer's connection to us, answered with CTS
    Echo,       // the loopback of our own transmission; never answers
};

struct CmRxSession {
    CmRxState State = CmRxState::Idle;
    int32_t Size = 0;
    int32_t Packets = 0;
    int32_t Timer = 0;             // ms since the last frame of the connection
    int32_t MaxPerCts = 0;         // RTS byte 4
    int32_t WindowEnd = 0;         // last packet the current CTS granted
    int32_t WindowGranted = 0;     // packets the current CTS granted
    int32_t WindowReceived = 0;    // packets received since the current CTS
    int32_t ReceivedCount = 0;     // distinct packets received
    int32_t Retransmits = 0;       // CTS sent again for missing packets
    int32_t EchoClient = -1;       // Echo: the sending client
    uint8_t ReceivedMap[32] = {};  // bit n-1: packet n stored
    std::array<uint8_t, 3> Pgn = {};
    uint8_t Priority = 0;
    uint8_t Source = 0xFF;       // the sender (Echo: our address)
    uint8_t Destination = 0xFF;  // our address (Echo: the remote node)
    uint8_t Data[J1939_TP_MAX_SIZE];
};

// Default member values are the reset state. The transfer buffers are large,
// so a reset clears states and counters, never whole buffers
// (ResetTransportFields).
struct TransportFields {
    BamTxSession BamTx;
    CmTxSession CmTx[kCmTxSessions];
    CmRxSession CmRx[kCmRxSessions];
};

// Puts every transfer of a slot back to its reset state (driver/j1939).
void ResetTransportFields(TransportFields& transport);
