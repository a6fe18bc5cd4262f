// A client record's connect values and its receive queue.
#include "driver/connections/client_setup.h"

#include <cstdlib>

#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "driver/passthru/result_codes.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kSlotsPerBlockUnit = 4000;
constexpr uint32_t kQueueHeaderBytes = sizeof(RxQueue);  // write index, read index, capacity
constexpr int32_t kDefaultBlockTimeoutMs = 10000;
constexpr int32_t kDefaultMaxErrorMessageSize = 80;

}  // namespace

void ResetClientForConnect(int clientIndex) {
    ClientRecord& client = ClientData[clientIndex];
    client.ConnectIndex = -1;
    client.ProtocolID = UINT32_MAX;  // none yet
    client.HwndClient = 0;
    client.RxMessageId = 0;
    client.ErrorMessageId = 0;
    client.ReceiveEnabled = 1;
    client.EchoTxMessages = 0;
    client.BlockingAllowed = 1;
    client.BlockTimeout = kDefaultBlockTimeoutMs;
    PublishClientMaxErrorMessageSize(clientIndex, kDefaultMaxErrorMessageSize);
    client.J1708ChecksumByDriver = 1;
    client.ISO9141ChecksumByDriver = 1;
    client.DisallowConnections = 0;
    client.ProtectedAddress = kFreeAddress;
    client.AddressRequested = 0;
    client.BamTxPending = 0;
    client.CmTxPending = 0;
    client.TxMessageNumber = 1;
    client.TxDone = 1;
    client.RxTrafficSeen = 0;
    client.LastRxTick = plat::TickCount();
    client.RPCurrentFilterState = 0;
    client.FilterType = 0;
    for (RxFilterEntry& filter : client.Filters) filter = RxFilterEntry{};
    for (int32_t& id : client.FlowFilterIDs) id = -1;
    // Entries left by an earlier client are forgotten, not stopped: their
    // channel has gone or they were stopped when that client left.
    for (BroadcastEntry& entry : client.BroadcastList) entry = BroadcastEntry{};
}

uint32_t RxQueueSlotSize(int32_t kind) {
    switch (kind) {
        case KIND_J1850_104K:
        case KIND_J1850_416K:
        case KIND_ISO15765:
        case KIND_ISO15765_2: return 4112;
        case KIND_J1708:
        case KIND_CEC1: return 516;
        case KIND_J1939:
        case KIND_J1939_2: return 1800;
        case KIND_CAN:
        case KIND_CAN_2: return 24;
        case KIND_ALDL: return 184;
        case KIND_ISO9141:
        case KIND_KWP2000: return 4144;
        default: return 0;
    }
}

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
        return RETURN_ERROR(rp1210::kInvalidProtocol, "Invalid Protocol String in Connect");
    uint32_t bytes = 0;
    uint32_t capacity = 0;
    void* block = nullptr;
    if (RxQueueBlockSize(client.ProtocolKind, requestedBytes, &bytes, &capacity)) block = std::calloc(1, bytes);
    if (block == nullptr) return RETURN_ERROR(rp1210::kNotEnoughMemory, "Not enough memory for buffer");
    client.Queue = static_cast<RxQueue*>(block);
    client.Queue->WriteIndex = 0;
    client.Queue->ReadIndex = 0;
    client.Queue->Capacity = capacity;
    return 0;
}
