// What the files of driver/traffic share and nobody else needs: the
// transmit layouts and echo record, the receive message layout, the slot
// view of a client's queue, the receive builders and the echo match.
// Worker thread only.
#pragma once

#include <cstdint>

#include "driver/connections/protocol_kinds.h"
#include "driver/connections/tables.h"
#include "driver/requests/api_request.h"
#include "driver/traffic/traffic.h"
#include "quarlex_j1939.h"
#include "quarlex_j2534.h"

// ---- Transmit path ----

// The longest J1939 message sent as one frame: 6 header bytes and 8 data
// bytes. Longer ones go to the J1939 transport.
constexpr int16_t kJ1939LongestSingleFrame = 14;
// The longest J1939 or CAN record a send queue takes: identifier and 8 bytes.
constexpr uint32_t kQueueLongestFrame = J2534_CAN_ID_BYTES + 8;
// The standard CAN identifier keeps the low 3 bits of its high byte.
constexpr uint8_t kCan11HighByteMask = 0x07;
// The J1939 numbers (the how bit RP1210_J1939_HOW_BAM, used only by the
// transport; the first broadcast PDU format J1939_PF_PDU2_FIRST) are those
// of quarlex_j1939.h.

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
// Keeps a J1939 frame that the client wrote itself when the J1939 services
// may take its loopback (OwnFrameRecord); other frames are not kept.
void RecordOwnFrame(int clientIndex, const PASSTHRU_MSG& msg);
// True when the loopback is that of a frame kept by RecordOwnFrame; the
// record is given up.
bool TakeOwnFrame(int clientIndex, const PASSTHRU_MSG& msg);
// The client's next transmit notification number, 1..127, advancing it.
int16_t TakeTxMessageNumber(int clientIndex);
// Notes a write of the client's message that ran from startUs to endUs
// (pacing clock): its next send waits for as long (send_pacing.cpp).
void NoteClientWrite(int clientIndex, uint64_t startUs, uint64_t endUs);
// When the client's next send may be handed over (pacing clock), the time
// WaitForSendTurn waits for.
uint64_t NextSendTurnUs(int clientIndex);

// ---- Receive ----

// Every receive message starts with a 4-byte time stamp (most significant
// byte first) and the echo byte.
constexpr int kRxTimestampBytes = 4;
constexpr int kRxEchoByte = 4;
constexpr int kRxHeaderBytes = 5;

// Messages taken from the adapter per PassThruReadMsgs call.
constexpr uint32_t kRxBufferCount = 50;
// A client's traffic-seen flag is cleared after this long without traffic.
constexpr uint32_t kRxTrafficAgeMs = 1020;
// True when more than kRxTrafficAgeMs have passed since lastRxTick; the
// difference is taken unsigned, so the tick count's wrap does not matter.
constexpr bool RxTrafficAged(uint32_t now, uint32_t lastRxTick) { return now - lastRxTick > kRxTrafficAgeMs; }

// The J2534 length of a received message: its ExtraDataIndex, bounded by
// its DataSize and by the data area, so that no copy reads past either.
uint32_t RxLength(const PASSTHRU_MSG& msg);

// Builds the receive message of a client's kind from msg into m (room
// bytes): the protocol gates, the layout and the checksum handling, with
// their log lines. The built length (echo byte 0 in m[4]), or 0 when the
// message is not for this client. CEC1 is built by BuildCec1Part.
int BuildRxMessage(int clientIndex, const PASSTHRU_MSG& msg, uint8_t* m, uint32_t room);
// One of the two receive messages of a 24-byte CEC1 message (part 0 or 1);
// its length, or 0 when it does not fit.
int BuildCec1Part(const PASSTHRU_MSG& msg, int part, uint8_t* m, uint32_t room);
// The CEC1 gate: a CEC1 message must be 24 bytes long (logs otherwise).
bool Cec1LengthAccepted(const PASSTHRU_MSG& msg);

// A loopback of a transmission of this client (sender tag in TxFlags).
bool IsOwnLoopback(int clientIndex, const PASSTHRU_MSG& msg);
// The echo byte of a built message for this client, by the kind's rule.
uint8_t EchoByteOf(int clientIndex, const PASSTHRU_MSG& msg);
// Sets the client's TxDone when the built message m (length len) is the
// echo of its last transmission. echo is the message's echo byte.
void MatchOwnEcho(int clientIndex, const PASSTHRU_MSG& msg, uint8_t echo, const uint8_t* m, int len);
// The echo match alone, for a client that takes no delivery of msg
// (reception off, or a frame the J1939 services consumed): a blocking send
// or send queue still completes when its loopback arrives.
void MatchEchoWithoutDelivery(int clientIndex, const PASSTHRU_MSG& msg);

// Posts the client's receive window message (one per queued message).
void NotifyReceive(int clientIndex);

// ---- Client queues ----

// True when the client's queue cannot take another message.
bool QueueFull(int clientIndex);
// The oldest waiting slot of a client whose queue is not empty, and the
// step past it once it has been read.
RxSlotView SlotAtReadIndex(int clientIndex);
void ReleaseOldestSlot(int clientIndex);

// ---- Reads ----

// Blocking reads wait at most this long, whatever the block time-out says.
constexpr uint32_t kReadTimeoutCapMs = 7000;
// The cap in force; tests shorten it (0 restores kReadTimeoutCapMs).
uint32_t ReadTimeoutCapMs();
void SetReadTimeoutCapForTests(uint32_t ms);
