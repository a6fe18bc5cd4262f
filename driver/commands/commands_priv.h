// What the files of driver/commands share: the command context handed to
// every command handler, the checks several commands make, and the handlers
// themselves. Worker thread only.
#pragma once

#include <cstdint>

#include "driver/connections/tables.h"

// One RP1210_SendCommand as a handler sees it. Buffer holds Size bytes (the
// application's nBufferSize, which may be negative); no handler reads or
// writes outside them.
struct CommandContext {
    int16_t Number;
    int16_t ClientID;
    int ClientIndex;
    uint8_t* Buffer;
    int16_t Size;

    ClientRecord& Client() const { return ClientData[ClientIndex]; }
    ConnectRecord& Connection() const { return ConnectData[ClientData[ClientIndex].ConnectIndex]; }
    // The buffer holds at least n bytes (a negative size holds none).
    bool Holds(int n) const { return Size >= n; }
    uint8_t Byte(int i) const { return Buffer[i]; }
};

using CommandHandler = int16_t (*)(const CommandContext&);

// A set of protocol kinds, one bit per ProtocolKind.
using KindSet = uint16_t;
constexpr KindSet KindBit(int32_t kind) { return static_cast<KindSet>(1u << kind); }
constexpr bool InKindSet(KindSet set, int32_t kind) {
    return kind >= 0 && kind < kProtocolKindCount && (set & KindBit(kind)) != 0;
}
constexpr KindSet kJ1939Kinds = KindBit(KIND_J1939) | KindBit(KIND_J1939_2);
constexpr KindSet kCanKinds = KindBit(KIND_CAN) | KindBit(KIND_CAN_2);
constexpr KindSet kIso15765Kinds = KindBit(KIND_ISO15765) | KindBit(KIND_ISO15765_2);
constexpr KindSet kJ1850Kinds = KindBit(KIND_J1850_104K) | KindBit(KIND_J1850_416K);

// ---- Checks shared by several commands (dispatch.cpp) ----

// Writes the command's protocol log line, then 0 when the client's kind is
// one the command accepts, else ERR_INVALID_CLIENT_ID (nothing recorded).
int16_t CheckCommandProtocol(int16_t number, int32_t kind);
// In-use client records on the client's device / on its connection (itself
// included).
int CountClientsOnDevice(int clientIndex);
int CountClientsOnConnection(int clientIndex);
// Clears the adapter's transmit buffer of the client's channel, but only when
// no other client shares the channel: the buffer holds the other clients'
// frames and the J1939 services' frames, already reported as sent.
void ClearOwnTxBuffer(int clientIndex);

// ---- Handlers, one file per concern ----

// reset_command.cpp
int16_t ResetDevice(const CommandContext& c);
// filter_commands.cpp
int16_t SetAllFiltersToPass(const CommandContext& c);
int16_t SetAllFiltersToDiscard(const CommandContext& c);
int16_t SetMessageFiltering(const CommandContext& c);
int16_t SetFilterType(const CommandContext& c);
// mode_commands.cpp
int16_t SetMode(const CommandContext& c);
int16_t SetEcho(const CommandContext& c);
int16_t SetMessageReceive(const CommandContext& c);
int16_t FlushBuffers(const CommandContext& c);
int16_t SetBlockTimeout(const CommandContext& c);
int16_t SetMaxErrorMessageSize(const CommandContext& c);
int16_t DisallowConnections(const CommandContext& c);
int16_t SetInterpacketTime(const CommandContext& c);
int16_t GenericDriverCommand(const CommandContext& c);
int16_t GetWirelessState(const CommandContext& c);
// address_commands.cpp
int16_t ProtectJ1939Address(const CommandContext& c);
int16_t ReleaseJ1939Address(const CommandContext& c);
// baud_commands.cpp
int16_t SetBaudRate(const CommandContext& c);
int16_t GetConnectionBaudRate(const CommandContext& c);
// flow_control_commands.cpp
int16_t SetFlowControlFilters(const CommandContext& c);
int16_t ClearFlowControlFilters(const CommandContext& c);
// broadcast_list.cpp
int16_t SetBroadcast(const CommandContext& c);

// ---- The broadcast list operations (broadcast_list.cpp) ----

// Result of a failed add.
constexpr uint8_t kBroadcastAddFailed = 0xFF;
// Adds a periodic message from a request of 4 + length bytes: the entry
// number 0..15, or kBroadcastAddFailed.
uint8_t AddBroadcast(int clientIndex, const uint8_t* request);
// Copies the stored request (kBroadcastRequestSize bytes) of an entry to out:
// 0, or 1 when the number is outside 0..15 or the entry is free.
uint8_t ViewBroadcast(int clientIndex, int entry, uint8_t* out);
// Stops and frees every entry in use: how many the library stopped.
uint8_t DestroyBroadcasts(int clientIndex);
// 0, or 1 when the number is outside 0..15, the entry is free or stopping failed.
uint8_t RemoveBroadcast(int clientIndex, int entry);
// Entries in use.
uint8_t CountBroadcasts(int clientIndex);
