// The driver's three fixed tables: clients, J2534 channel connections and
// adapter devices. They live in static storage and are written only on the
// worker thread; a handful of fields are also read by the exports on
// application threads, through the *Shared accessors below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

#include "driver/commands/command_state.h"
#include "driver/connections/limits.h"
#include "driver/connections/protocol_kinds.h"
#include "driver/j1939/address_slot.h"
#include "driver/j1939/j1939_state.h"
#include "driver/traffic/traffic_state.h"

// A client's receive ring: this header, then Capacity slots of SlotSize bytes
// (a 32-bit length and one message in the RP1210 receive layout each).
struct RxQueue {
    uint32_t WriteIndex;
    uint32_t ReadIndex;
    uint32_t Capacity;
};

constexpr int32_t kDefaultBlockTimeoutMs = 10000;
constexpr int32_t kDefaultMaxErrorMessageSize = 80;

// The client's settings: what the commands change and the other subsystems
// read. Default member values are the values at connect.
struct ClientSettings {
    int16_t ReceiveEnabled = 1;
    int16_t EchoTxMessages = 0;
    int16_t BlockingAllowed = 1;
    int32_t BlockTimeout = kDefaultBlockTimeoutMs;  // ms
    int16_t J1708ChecksumByDriver = 1;              // 0 in raw mode
    int16_t ISO9141ChecksumByDriver = 1;            // 0 in raw mode
    int16_t DisallowConnections = 0;
};

// One RP1210 client. The connection fields come first; the rest is grouped
// by the subsystem that owns it, and each group is reset as a whole at connect.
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
    // Read by application threads: written only through
    // PublishClientMaxErrorMessageSize.
    int32_t MaxErrorMessageSize = kDefaultMaxErrorMessageSize;
    ClientSettings Settings;
    TrafficClientState Traffic;
    J1939ClientState J1939;
    CommandClientState Commands;
};

struct ConnectRecord {
    // The record is in use while its J2534 channel is open. ChannelID is the
    // library's opaque id: any value, 0xFFFFFFFF included, may name a channel.
    bool InUse = false;
    int32_t ChannelID = -1;  // -1 while no channel is open
    uint32_t ProtocolID = 0;
    uint32_t BaudRate = 0;
    uint32_t ConnectFlags = 0;
    int32_t PassAllFilterID = -1;
    int16_t IsAppPacketizingIncomingMsgs = -1;
    int16_t J1939FiltersSet = 0;  // the channel's J1939 protocol filters are running
    AddressSlot AddressSlots[kAddressSlotsPerConnection] = {};
    // The broadcasts being reassembled on the channel: one set per
    // connection, apart from the address slots, so that each J1939 client of
    // the channel gets each broadcast once, whatever addresses come and go.
    BamRxSession BamRx[kBamRxSessions];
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
// Resets the 16 address slots of a connection and its broadcast receptions.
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
