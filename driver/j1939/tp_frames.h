// The frame codec of the J1939 transport protocols: TP.CM (connection
// management, PGN 60416) and TP.DT (data transfer, PGN 60160). Pure functions
// over the 8 data bytes and the 29-bit identifier; no state, no I/O.
#pragma once

#include <array>
#include <cstdint>

#include "driver/j1939/address_slot.h"
#include "quarlex_j1939.h"
#include "quarlex_j2534.h"

// The PGNs, control bytes, abort reasons and sizes of the transport are
// those of quarlex_j1939.h (J1939_PF_TP_CM, J1939_TP_CMD_RTS, ...).
using AbortReason = j1939_tp_abort;

constexpr uint8_t kTpPriority = 7;  // every transport frame the driver sends
constexpr uint8_t kTpPadding = 0xFF;
constexpr uint8_t kTpNoLimit = 0xFF;  // RTS byte 4: no limit of packets per CTS
// A J2534 message carrying one transport frame: the identifier and 8 data
// bytes.
constexpr uint32_t kTpFrameSize = J2534_CAN_ID_BYTES + J1939_FRAME_DATA_BYTES;

using TpData = std::array<uint8_t, 8>;
using Pgn3 = std::array<uint8_t, 3>;  // least significant byte first

// The PGN of a message as TP.CM frames carry it, from the 3 PGN bytes of the
// transmit layout: a PDU1 format (PF below 240) has PS 0, since PS is the
// destination and no part of the PGN; of the third byte only the data page
// (bit 0) is sent, as in single frames.
Pgn3 TransportPgn(const uint8_t* pgn);

constexpr int PacketCount(int size) { return (size + J1939_TP_BYTES_PER_PACKET - 1) / J1939_TP_BYTES_PER_PACKET; }

// The identifier and data of one received frame, read from a J2534 message
// (identifier in data bytes 0..3, most significant first).
struct TpFrame {
    uint8_t Priority;  // 0..7
    uint8_t DataPage;  // extended data page and data page bits; 0 for J1939 transport
    uint8_t Pf;
    uint8_t Ps;           // destination address (PDU1)
    uint8_t Sa;           // source address
    const uint8_t* Data;  // the 8 data bytes
    bool Loopback;        // the adapter's copy of a frame this driver sent
    int SenderClient;     // sender tag of a loopback (TxFlags bits 12..15)
    uint32_t Timestamp;
};

// True when the message holds a whole transport frame (8 data bytes); fills
// frame from it.
bool ReadTpFrame(const PASSTHRU_MSG& msg, TpFrame& frame);

// Fields of the TP.CM data bytes.
constexpr int CmSize(const uint8_t* d) { return d[1] | (d[2] << 8); }
constexpr int CmPackets(const uint8_t* d) { return d[3]; }
constexpr Pgn3 CmPgn(const uint8_t* d) { return {d[5], d[6], d[7]}; }

TpData BuildRts(int size, uint8_t maxPerCts, const Pgn3& pgn);
TpData BuildCts(uint8_t packets, uint8_t nextPacket, const Pgn3& pgn);
TpData BuildEndOfMsgAck(int size, const Pgn3& pgn);
TpData BuildBam(int size, const Pgn3& pgn);
TpData BuildAbort(AbortReason reason, const Pgn3& pgn);
// Packet `sequence` (1..) of a message of `size` bytes: the sequence number
// and 7 bytes from offset (sequence - 1) x 7; bytes past the end are 0xFF.
TpData BuildDataPacket(uint8_t sequence, const uint8_t* message, int size);

// A J2534 message for a frame the driver sends: priority 7, 29-bit
// identifier, the sender tag of senderClient in TxFlags bits 12..15.
void BuildTpMessage(PASSTHRU_MSG& msg, uint32_t protocolId, int senderClient, uint8_t pf, uint8_t destination,
                    uint8_t source, const TpData& data);
