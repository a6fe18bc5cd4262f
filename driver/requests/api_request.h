// The per-call records that the exports hand to the worker, and the worker's
// thread message ids.
//
// What a handler may rely on (the contract between the hand-off and every
// HandleX(XRequest*) of the other subsystems):
//
// - The record itself lives in a hand-off slot that the driver owns, not in
//   the exported call's stack frame. The handler reads and writes it freely
//   while it runs; the export reads the results back only when the answer
//   came within its wait limit (a late answer is discarded).
// - Every pointer field points into storage that the hand-off owns, never
//   into the application's memory, with exactly the size stated at the field.
//   A size that is 0 or negative means no bytes, and the pointer is then
//   still a valid, non-NULL address (except where a field says NULL).
//   Input bytes are the application's bytes, copied before posting; output
//   bytes start as a copy of the application's buffer, so bytes the handler
//   leaves alone go back unchanged.
// - The handler never writes beyond the stated size, and never keeps a
//   pointer into the record or its bytes after it returns: the storage is
//   reused by the next request.
// - Fields named Caller... hold the application's own addresses for the log
//   lines only. They are never dereferenced.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "quarlex_j2534.h"

constexpr uint32_t MSG_CONNECT = plat::kUserMessageBase + 1;
constexpr uint32_t MSG_DISCONNECT = plat::kUserMessageBase + 2;
constexpr uint32_t MSG_SEND = plat::kUserMessageBase + 3;
constexpr uint32_t MSG_READ = plat::kUserMessageBase + 4;
constexpr uint32_t MSG_COMMAND = plat::kUserMessageBase + 5;
constexpr uint32_t MSG_HW_STATUS = plat::kUserMessageBase + 6;
constexpr uint32_t MSG_TX_NOTIFY = plat::kUserMessageBase + 7;
constexpr uint32_t MSG_SEND_POLL = plat::kUserMessageBase + 8;
constexpr uint32_t MSG_COMMAND_POLL = plat::kUserMessageBase + 9;
constexpr uint32_t MSG_SEND_QUEUE = plat::kUserMessageBase + 10;
constexpr uint32_t MSG_SEND_QUEUE_POLL = plat::kUserMessageBase + 11;
constexpr uint32_t MSG_INIT = plat::kUserMessageBase + 12;
constexpr uint32_t MSG_EXIT = plat::kUserMessageBase + 13;
constexpr uint32_t MSG_IOCTL = plat::kUserMessageBase + 14;
constexpr uint32_t MSG_CLEAN_QUEUE = plat::kUserMessageBase + 16;

// Handler result that keeps a blocking command polling.
constexpr int16_t BLOCK_PENDING = 1234;

// Largest byte array an I/O control carries either way: a fast
// initialisation's message (PASSTHRU_MSG data plus the header-count byte).
// A longer input is refused by the export; a larger output capacity is
// offered to the handler as this many bytes.
constexpr uint32_t kIoctlMaxBytes = PASSTHRU_MSG_DATA_SIZE + 1;
// Largest configuration list of GET_CONFIG and SET_CONFIG; a longer one is
// refused by the export.
constexpr uint32_t kIoctlMaxParams = 256;

// Head of every request: the handler's result. The done semaphore that the
// worker releases after the handler belongs to the hand-off slot that holds
// the record.
struct ApiRequest {
    int16_t Result = 0;
};

// The start-up handshake: the worker reports whether its tick timer runs.
struct InitRequest : ApiRequest {
    bool TimerStarted = false;
};

struct ConnectRequest : ApiRequest {
    uintptr_t HwndClient = 0;
    int16_t DeviceID = 0;
    const char* fpchProtocol = nullptr;  // the protocol string with its NUL
    int32_t TxBufferSize = 0;
    int32_t RcvBufferSize = 0;
    int16_t IsAppPacketizing = 0;
};

struct DisconnectRequest : ApiRequest {
    int16_t ClientID = 0;
};

struct SendRequest : ApiRequest {
    int16_t ClientID = 0;
    char* fpchClientMessage = nullptr;  // MessageSize bytes, input
    int16_t MessageSize = 0;
    int16_t NotifyStatusOnTx = 0;
    int16_t Block = 0;  // bit 0 of block-on-send; the worker clears it to end blocking
    int32_t PollCount = 0;
    uint32_t BlockStart = 0;
    uintptr_t CallerMessage = 0;
};

struct ReadRequest : ApiRequest {
    int16_t ClientID = 0;
    // BufferSize bytes, output: when Result is positive, its first Result
    // bytes (at most BufferSize) go back to the application; when it is
    // -ERR_RX_QUEUE_FULL, the first BytesRead bytes.
    char* fpchAPIMessage = nullptr;
    int16_t BufferSize = 0;
    int16_t Block = 0;  // as passed; the worker clears it to end blocking
    // Bytes of the message the worker placed in fpchAPIMessage (also when
    // the read reports the receive queue's overflow instead of the size).
    int16_t BytesRead = 0;
    int32_t PollCount = 0;
    uint32_t CallStart = 0;
    uintptr_t CallerMessage = 0;
};

struct CommandRequest : ApiRequest {
    int16_t CommandNumber = 0;
    int16_t ClientID = 0;
    // MessageSize bytes, input; NULL when the application passed NULL (the
    // commands that take no buffer). For the commands that write results into
    // their buffer (the broadcast commands and Get Protocol Connection Speed)
    // all MessageSize bytes go back to the application.
    char* fpchClientCommand = nullptr;
    int16_t MessageSize = 0;
    uint32_t BlockStart = 0;
    uintptr_t CallerCommand = 0;
};

struct HwStatusRequest : ApiRequest {
    int16_t ClientID = 0;
    char* fpchClientInfo = nullptr;  // InfoSize bytes, output: all go back
    int16_t InfoSize = 0;
    int16_t BlockOnRequest = 0;
    uintptr_t CallerInfo = 0;
};

// The I/O control structures in hand-off storage, by I/O control id:
// - GET_CONFIG, SET_CONFIG: pInput is an SCONFIG_LIST whose ConfigPtr points
//   to its NumOfParams (at most kIoctlMaxParams) SCONFIG entries, list and
//   entries both in hand-off storage. After GET_CONFIG every entry goes back
//   into the application's entries; SET_CONFIG gives nothing back. pOutput
//   is NULL.
// - FIVE_BAUD_INIT, FAST_INIT: pInput is an SBYTE_ARRAY with NumOfBytes (at
//   most kIoctlMaxBytes) bytes behind BytePtr, or NULL when the application
//   passed NULL. pOutput is an SBYTE_ARRAY whose NumOfBytes is, on entry, the
//   capacity of the bytes behind BytePtr (the application's capacity, at most
//   kIoctlMaxBytes), or NULL when the application passed NULL. The handler
//   sets NumOfBytes to the count filled; that count (cut to the capacity)
//   and those bytes go back to the application.
// - Any other id: pInput and pOutput are NULL (the handler refuses the id).
struct IoctlRequest : ApiRequest {
    int16_t ClientID = 0;
    int32_t IoctlID = 0;
    void* pInput = nullptr;
    void* pOutput = nullptr;
    uintptr_t CallerInput = 0;
    uintptr_t CallerOutput = 0;
};

struct SendQueueRequest : ApiRequest {
    int16_t ClientID = 0;
    int16_t MessageCount = 0;
    int16_t MessagesSent = 0;
    // MessageCount PASSTHRU_MSG records, input and output: the handler
    // rewrites them in place, and all go back to the application's array.
    void* fpMsgs = nullptr;
    uintptr_t CallerMsgs = 0;
};

// Room for the largest record in a hand-off slot.
constexpr size_t kRequestRecordSize = std::max(
    {sizeof(InitRequest), sizeof(ConnectRequest), sizeof(DisconnectRequest), sizeof(SendRequest), sizeof(ReadRequest),
     sizeof(CommandRequest), sizeof(HwStatusRequest), sizeof(IoctlRequest), sizeof(SendQueueRequest)});
