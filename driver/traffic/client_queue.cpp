// Client receive queues: the ring of slots, the admission rule that
// publishes a built message, the count of waiting messages and the flushes.
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_status.h"
#include "driver/requests/dll_attached.h"
#include "driver/traffic/traffic_priv.h"
#include "quarlex_j2534.h"

namespace {

constexpr uint32_t kSlotLengthBytes = 4;

uint32_t SlotSizeOf(int clientIndex) { return TraitsOf(ClientData[clientIndex].ProtocolKind).RxSlotSize; }

uint8_t* SlotAt(RxQueue* queue, uint32_t slotSize, uint32_t index) {
    return reinterpret_cast<uint8_t*>(queue + 1) + static_cast<size_t>(index) * slotSize;
}

uint32_t NextIndex(const RxQueue& queue, uint32_t index) { return index + 1 >= queue.Capacity ? 0 : index + 1; }

bool InUse(int clientIndex) { return ClientData[clientIndex].DeviceIndex != -1; }

// Another client record on the same channel connection.
bool SharesChannel(int clientIndex) {
    int32_t connect = ClientData[clientIndex].ConnectIndex;
    for (int j = 0; j < kMaxClients; ++j) {
        if (j != clientIndex && InUse(j) && ClientData[j].ConnectIndex == connect) return true;
    }
    return false;
}

}  // namespace

RxSlotView SlotAtWriteIndex(int clientIndex) {
    RxQueue* queue = ClientData[clientIndex].Queue;
    uint32_t slotSize = SlotSizeOf(clientIndex);
    if (queue == nullptr || slotSize <= kSlotLengthBytes || queue->Capacity == 0)
        return RxSlotView{nullptr, nullptr, 0};
    uint8_t* slot = SlotAt(queue, slotSize, queue->WriteIndex);
    return RxSlotView{reinterpret_cast<uint32_t*>(slot), slot + kSlotLengthBytes, slotSize - kSlotLengthBytes};
}

bool QueueFull(int clientIndex) {
    const RxQueue* queue = ClientData[clientIndex].Queue;
    return queue == nullptr || NextIndex(*queue, queue->WriteIndex) == queue->ReadIndex;
}

int SlotAdmission(int clientIndex, uint8_t echo, int filter) {
    ClientRecord& client = ClientData[clientIndex];
    if (client.Queue == nullptr || QueueFull(clientIndex)) return 0;
    bool ownEchoWanted = client.Settings.EchoTxMessages == 1 && echo == 1;
    bool passed = filter == kFilterPass && echo == 0;
    if (!ownEchoWanted && !passed) return 0;
    client.Queue->WriteIndex = NextIndex(*client.Queue, client.Queue->WriteIndex);
    return 1;
}

uint32_t QueueCount(int clientIndex) {
    const RxQueue* queue = ClientData[clientIndex].Queue;
    if (!IsDllAttached() || queue == nullptr || SlotSizeOf(clientIndex) == 0) return 0;
    if (queue->WriteIndex >= queue->ReadIndex) return queue->WriteIndex - queue->ReadIndex;
    return queue->Capacity + queue->WriteIndex - queue->ReadIndex;
}

// The oldest waiting slot: its length word and message, as for the write slot.
RxSlotView SlotAtReadIndex(int clientIndex) {
    RxQueue* queue = ClientData[clientIndex].Queue;
    uint8_t* slot = SlotAt(queue, SlotSizeOf(clientIndex), queue->ReadIndex);
    return RxSlotView{reinterpret_cast<uint32_t*>(slot), slot + kSlotLengthBytes,
                      SlotSizeOf(clientIndex) - kSlotLengthBytes};
}

void ReleaseOldestSlot(int clientIndex) {
    RxQueue* queue = ClientData[clientIndex].Queue;
    queue->ReadIndex = NextIndex(*queue, queue->ReadIndex);
}

void FlushRxQueue(int clientIndex) {
    RxQueue* queue = ClientData[clientIndex].Queue;
    if (!IsDllAttached() || queue == nullptr || !InUse(clientIndex)) return;
    queue->ReadIndex = queue->WriteIndex;
}

// The adapter's transmit buffer belongs to the whole channel: while other
// clients share it, their frames (and the driver's own J1939 frames, already
// reported as sent) stay in it.
int16_t ClearTxBuffer(int clientIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    if (!InUse(clientIndex) || client.ConnectIndex < 0 || client.ConnectIndex >= kMaxConnections) return 0;
    if (SharesChannel(clientIndex)) return 0;
    uint32_t channel = static_cast<uint32_t>(ConnectData[client.ConnectIndex].ChannelID);
    return IoctlStatus(PassThru.PassThruIoctl(channel, CLEAR_TX_BUFFER, nullptr, nullptr));
}
