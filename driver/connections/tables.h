// The driver's three fixed tables: clients, J2534 channel connections and
// adapter devices. They live in static storage and are written only on the
// worker thread; a handful of fields are also read by the exports on
// application threads, through the *Shared accessors below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr int kMaxClients = 16;
constexpr int kMaxConnections = 8;
constexpr int kMaxDevices = 9;
constexpr int kAddressSlotsPerConnection = 16;
constexpr int kMaxRxFilters = 64;
constexpr int kMaxFlowFilters = 64;
constexpr int kMaxBroadcasts = 16;

// RP1210 client ids are ClientIndex + 10.
constexpr int kFirstClientId = 10;
constexpr int kLastClientId = kFirstClientId + kMaxClients - 1;

constexpr uint8_t kFreeAddress = 0xFF;
constexpr int kLastTxMessageSize = 4136;

// The driver's protocol kind of a client, from its protocol string.
enum ProtocolKind : int32_t {
    KIND_J1850_104K = 0,
    KIND_J1850_416K = 1,
    KIND_J1708 = 2,
    KIND_J1939 = 3,
    KIND_CAN = 4,
    KIND_UNUSED = 5,
    KIND_J1939_2 = 6,
    KIND_CAN_2 = 7,
    KIND_CEC1 = 8,
    KIND_ALDL = 9,
    KIND_ISO9141 = 10,
    KIND_KWP2000 = 11,
    KIND_ISO15765 = 12,
    KIND_ISO15765_2 = 13,
};

constexpr bool IsJ1939Kind(int32_t kind) { return kind == KIND_J1939 || kind == KIND_J1939_2; }
constexpr bool IsCanKind(int32_t kind) { return kind == KIND_CAN || kind == KIND_CAN_2; }
constexpr bool IsIso15765Kind(int32_t kind) { return kind == KIND_ISO15765 || kind == KIND_ISO15765_2; }
constexpr bool IsSerialKind(int32_t kind) { return kind >= KIND_CEC1 && kind <= KIND_KWP2000; }

enum class ClaimState : int32_t { Idle = 0 };

// One J1939 source address held on a connection for its member clients.
// Default member values are the reset state; the J1939 services add their
// claim and transport fields here with their reset values.
struct AddressSlot {
    uint32_t ProtocolId = 0;
    int32_t OwnerClient = -1;
    bool Members[kMaxClients] = {};
    uint8_t Address = kFreeAddress;
    uint8_t Name[8] = {};
    ClaimState State = ClaimState::Idle;
    int32_t ClaimTimer = 0;
    int32_t BamTxState = 0;
};

// A client's receive ring: this header, then Capacity slots of SlotSize bytes
// (a 32-bit length and one message in the RP1210 receive layout each).
struct RxQueue {
    uint32_t WriteIndex;
    uint32_t ReadIndex;
    uint32_t Capacity;
};

// One RP1210 receive filter; InUse is the entry's first 16-bit word.
struct RxFilterEntry {
    int16_t InUse = 0;
    uint8_t Record[16] = {};
};

struct BroadcastEntry {
    int32_t InUse = 0;
    int32_t MsgID = -1;  // J2534 periodic message id on the client's channel; -1 = none
};

struct ClientRecord {
    int32_t DeviceIndex = -1;  // -1: record free
    int32_t ConnectIndex = -1;
    uint32_t ProtocolID = 0;
    uintptr_t HwndClient = 0;
    plat::Semaphore ClientSemaphore = nullptr;
    uint32_t RxMessageId = 0;
    uint32_t ErrorMessageId = 0;
    RxQueue* Queue = nullptr;  // the RxQueue field
    int32_t ProtocolKind = 0;
    int16_t ReceiveEnabled = 0;
    int16_t EchoTxMessages = 0;
    int16_t BlockingAllowed = 0;
    int32_t BlockTimeout = 0;
    int32_t MaxErrorMessageSize = 0;
    int16_t J1708ChecksumByDriver = 0;
    int16_t ISO9141ChecksumByDriver = 0;
    int16_t DisallowConnections = 0;
    uint8_t ProtectedAddress = kFreeAddress;
    int32_t AddressRequested = 0;
    int32_t BamTxPending = 0;
    int32_t CmTxPending = 0;
    int32_t PostAfterClaim = 0;
    int16_t RxTrafficSeen = 0;
    uint32_t LastRxTick = 0;
    int16_t TxMessageNumber = 0;
    int16_t TxDone = 0;
    int32_t ExpectedEchoLength = 0;
    uint8_t LastTxMessage[kLastTxMessageSize] = {};
    int16_t RPCurrentFilterState = 0;
    int16_t FilterType = 0;
    RxFilterEntry Filters[kMaxRxFilters] = {};
    int32_t FlowFilterIDs[kMaxFlowFilters] = {};
    BroadcastEntry BroadcastList[kMaxBroadcasts] = {};
};

struct ConnectRecord {
    int32_t ChannelID = -1;  // -1: record free
    uint32_t ProtocolID = 0;
    uint32_t BaudRate = 0;
    uint32_t ConnectFlags = 0;
    int32_t PassAllFilterID = -1;
    int16_t IsAppPacketizingIncomingMsgs = -1;
    int16_t J1939FiltersSet = 0;  // the channel's J1939 protocol filters are running
    AddressSlot AddressSlots[kAddressSlotsPerConnection] = {};
};

constexpr size_t kVersionTextLength = 16;
constexpr size_t kIPSetupTextSize = 80;

struct DeviceRecord {
    int16_t RP1210DeviceID = -1;  // -1: record free
    int16_t DeviceType = 0;
    int32_t J2534DeviceID = -1;
    char VersionText[kVersionTextLength + 1] = {};
    char IPSetupText[2][kIPSetupTextSize] = {};
};

extern ClientRecord ClientData[kMaxClients];
extern ConnectRecord ConnectData[kMaxConnections];
extern DeviceRecord DeviceData[kMaxDevices];

// Empties all three tables and the device catalogue (process attach).
void ResetAllTables();
// Resets the 16 address slots of a connection.
void ResetAddressSlots(int connectIndex);
// Number of open device records (RP1210DeviceID not -1).
int CountOpenDevices();
// J2534 DeviceID of a device record, -1 when the index is outside 0..8.
int32_t J2534HandleOfDevice(int deviceIndex);

// Releases a client's receive queue block (nullptr is allowed).
void FreeRxQueue(RxQueue* queue);

// Fields that application threads read while the worker may write them.
// The worker writes them only through the Publish functions.
int32_t ClientDeviceIndexShared(int clientIndex);
plat::Semaphore ClientSemaphoreShared(int clientIndex);
int32_t ClientMaxErrorMessageSizeShared(int clientIndex);
void PublishClientDeviceIndex(int clientIndex, int32_t deviceIndex);
void PublishClientSemaphore(int clientIndex, plat::Semaphore sem);
void PublishClientMaxErrorMessageSize(int clientIndex, int32_t size);
void PublishDeviceId(int deviceIndex, int16_t rp1210DeviceId);

// A blocked export pauses on its client's semaphore at most timeoutMs
// (application threads). The pause counts as a user of the semaphore, so
// that RetireClientSemaphore never closes it under a waiting thread.
void PauseOnClientSemaphore(int clientIndex, uint32_t timeoutMs);
// Takes the client's semaphore out of the record and closes it once no
// application thread is pausing on it (worker thread, at shutdown).
void RetireClientSemaphore(int clientIndex);
