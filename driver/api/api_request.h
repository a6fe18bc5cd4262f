// The per-call records that the exports hand to the worker, and the worker's
// thread message ids.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct HandOff;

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

// Head of every request: the handler's result and the hand-off that carries
// the done semaphore. The record lives in the exported call's stack frame;
// the worker touches it only while the call is waiting for it.
struct ApiRequest {
    int16_t Result = 0;
    HandOff* Done = nullptr;
};

// The start-up handshake: the worker reports whether its tick timer runs.
struct InitRequest : ApiRequest {
    bool TimerStarted = false;
};

struct ConnectRequest : ApiRequest {
    uintptr_t HwndClient = 0;
    int16_t DeviceID = 0;
    const char* fpchProtocol = nullptr;
    int32_t TxBufferSize = 0;
    int32_t RcvBufferSize = 0;
    int16_t IsAppPacketizing = 0;
};

struct DisconnectRequest : ApiRequest {
    int16_t ClientID = 0;
};

struct SendRequest : ApiRequest {
    int16_t ClientID = 0;
    char* fpchClientMessage = nullptr;
    int16_t MessageSize = 0;
    int16_t NotifyStatusOnTx = 0;
    int16_t Block = 0;  // bit 0 of block-on-send; the worker clears it to end blocking
    int32_t PollCount = 0;
    uint32_t BlockStart = 0;
};

struct ReadRequest : ApiRequest {
    int16_t ClientID = 0;
    char* fpchAPIMessage = nullptr;
    int16_t BufferSize = 0;
    int16_t Block = 0;  // as passed; the worker clears it to end blocking
    int32_t PollCount = 0;
    uint32_t CallStart = 0;
};

struct CommandRequest : ApiRequest {
    int16_t CommandNumber = 0;
    int16_t ClientID = 0;
    char* fpchClientCommand = nullptr;
    int16_t MessageSize = 0;
    uint32_t BlockStart = 0;
};

struct HwStatusRequest : ApiRequest {
    int16_t ClientID = 0;
    char* fpchClientInfo = nullptr;
    int16_t InfoSize = 0;
    int16_t BlockOnRequest = 0;
};

struct IoctlRequest : ApiRequest {
    int16_t ClientID = 0;
    int32_t IoctlID = 0;
    void* pInput = nullptr;
    void* pOutput = nullptr;
};

struct SendQueueRequest : ApiRequest {
    int16_t ClientID = 0;
    int16_t MessageCount = 0;
    int16_t MessagesSent = 0;
    void* fpMsgs = nullptr;  // array of PASSTHRU_MSG
};
