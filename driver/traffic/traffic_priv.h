// What the files of driver/traffic share and nobody else needs. Worker
// thread only.
#pragma once

#include <cstdint>

#include "driver/api/api_request.h"
#include "driver/connections/protocol_kinds.h"

// ---- Transmit path ----

// The longest J1939 message sent as one frame: 6 header bytes and 8 data
// bytes. Longer ones go to the J1939 transport.
constexpr int16_t kJ1939LongestSingleFrame = 14;
// A J2534 CAN frame's identifier bytes at the start of its data.
constexpr uint32_t kCanIdBytes = 4;
// The longest J1939 or CAN record a send queue takes: identifier and 8 bytes.
constexpr uint32_t kQueueLongestFrame = kCanIdBytes + 8;
// The standard CAN identifier keeps the low 3 bits of its high byte.
constexpr uint8_t kCan11HighByteMask = 0x07;
// The J1939 transmit layout's how bit (byte 3, bit 7), used only by the transport.
constexpr uint8_t kJ1939HowBit = 0x80;
// PDU formats from 240 on are broadcast (PDU2): byte PS is a group extension.
constexpr uint8_t kJ1939Pdu2First = 240;
constexpr uint8_t kJ1939GlobalAddress = 0xFF;

// Byte 0 of the CAN transmit layout.
enum CanMessageType : uint8_t { kCanStandard = 0, kCanExtended = 1 };
// Byte 0 of the ISO 15765 transmit layout: identifier size and addressing.
enum Iso15765Type : uint8_t { kIso11Normal = 0, kIso29Normal = 1, kIso11Extended = 2, kIso29Extended = 3 };

// Why a message does not fit its client's RP1210 transmit layout.
enum class TxLayoutStatus {
    Ok,
    UnknownKind,      // kind 5 or above 13: no transmit layout
    NotAllowed,       // CEC1: transmission refused
    BadCanType,       // CAN message type other than 0 and 1
    SizeOutOfRange,   // outside the layout's range, or past the J2534 data area
    BadIso15765Type,  // ISO 15765 message type above 3
};

// Checks a message against the transmit layout of the client's kind (reads
// at most byte 0, and only when size is at least 1).
TxLayoutStatus CheckTxLayout(int clientIndex, const uint8_t* message, int16_t size);
// The size range that applies to the message (CAN: by its type byte).
const TxSizeRange& TxRangeOf(int32_t kind, const uint8_t* message, int16_t size);
// True when the client's driver appends the checksum (J1708, ISO 9141 and
// KWP2000 in converted mode).
bool ChecksumByDriver(int clientIndex);

// The transmit path of RP1210_SendMessage (HandleSend runs it).
int16_t TransmitMessage(SendRequest* req, uint32_t workerThreadId);
// Copies an accepted message into the client's echo record, sets
// ExpectedEchoLength and normalises the copy as the receive side builds it.
void RecordTxEcho(int clientIndex, const uint8_t* message, int16_t size);
// The client's next transmit notification number, 1..127, advancing it.
int16_t TakeTxMessageNumber(int clientIndex);
