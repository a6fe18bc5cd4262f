// A client record's connect values and its receive queue.
#include "driver/connections/client_setup.h"

#include <cstdlib>

#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "quarlex_rp1210.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kSlotsPerBlockUnit = 4000;
constexpr uint32_t kQueueHeaderBytes = sizeof(RxQueue);  // write index, read index, capacity

}  // namespace

void ResetClientForConnect(int clientIndex) {
    ClientRecord& client = ClientData[clientIndex];
    client.ConnectIndex = -1;
    client.ProtocolID = UINT32_MAX;  // none yet
    client.HwndClient = 0;
    client.RxMessageId = 0;
    client.ErrorMessageId = 0;
    PublishClientMaxErrorMessageSize(clientIndex, kDefaultMaxErrorMessageSize);
    client.Settings = ClientSettings{};
    client.Traffic = TrafficClientState{};
    client.Traffic.LastRxTick = plat::TickCount();
    client.J1939 = J1939ClientState{};
    // Broadcast entries left by an earlier client are forgotten, not stopped:
    // their channel has gone or they were stopped when that client left.
    client.Commands = CommandClientState{};
}

uint32_t RxQueueSlotSize(int32_t kind) { return TraitsOf(kind).RxSlotSize; }

bool RxQueueBlockSize(int32_t kind, int32_t requestedBytes, uint32_t* blockBytes, uint32_t* capacity) {
    uint64_t slot = RxQueueSlotSize(kind);
    if (slot == 0 || requestedBytes < 0) return false;
    // The block grows in units of 4000 slots plus a header's worth.
    uint64_t unit = kSlotsPerBlockUnit * slot + kQueueHeaderBytes;
    uint64_t multiplier = static_cast<uint64_t>(requestedBytes) / unit + 1;
    uint64_t bytes = multiplier * unit;
    if (bytes > UINT32_MAX) return false;
    *blockBytes = static_cast<uint32_t>(bytes);
    *capacity = static_cast<uint32_t>(multiplier * kSlotsPerBlockUnit);
    return true;
}

int16_t AllocateRxQueue(int clientIndex, int32_t requestedBytes) {
    ClientRecord& client = ClientData[clientIndex];
    if (RxQueueSlotSize(client.ProtocolKind) == 0)
        return RETURN_ERROR(ERR_INVALID_PROTOCOL, "Invalid Protocol String in Connect");
    uint32_t bytes = 0;
    uint32_t capacity = 0;
    void* block = nullptr;
    // Fresh pages: a queue costs memory only as far as traffic has filled it.
    if (RxQueueBlockSize(client.ProtocolKind, requestedBytes, &bytes, &capacity)) block = plat::AllocatePages(bytes);
    if (block == nullptr) return RETURN_ERROR(ERR_NOT_ENOUGH_MEMORY, "Not enough memory for buffer");
    client.Queue = static_cast<RxQueue*>(block);
    client.Queue->WriteIndex = 0;
    client.Queue->ReadIndex = 0;
    client.Queue->Capacity = capacity;
    return 0;
}
