// RP1210_ReadMessage on the worker: the oldest waiting message of a client,
// with or without its echo byte, the overflow report and the blocking read's
// time-out. Errors are returned negated, as the export returns them.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/requests/dll_attached.h"
#include "driver/requests/worker_assert.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace {

std::atomic<uint32_t> ReadCapMs{kReadTimeoutCapMs};

int16_t Negated(int16_t code) { return static_cast<int16_t>(-code); }

// The client id's checks, logged as LOG_ERROR; 0 when the client is usable.
int16_t CheckReadClient(int16_t clientId) {
    if (clientId < kFirstClientId || clientId > kLastClientId) {
        LOG_ERROR(ERR_INVALID_CLIENT_ID, "Invalid Client ID, Range %d to %d", kFirstClientId, kLastClientId);
        return Negated(ERR_INVALID_CLIENT_ID);
    }
    if (ClientData[clientId - kFirstClientId].DeviceIndex == -1) {
        LOG_ERROR(ERR_CLIENT_DISCONNECTED, "Client ID is Disconnected");
        return Negated(ERR_CLIENT_DISCONNECTED);
    }
    return 0;
}

// Copies the oldest message into the application's buffer: its size, or
// -ERR_MESSAGE_TOO_LONG with the message kept when the buffer is too small.
int16_t TakeOldest(int clientIndex, ReadRequest& req) {
    const ClientRecord& client = ClientData[clientIndex];
    RxSlotView slot = SlotAtReadIndex(clientIndex);
    uint32_t len = std::min(*slot.Length, slot.Room);
    bool withEcho = client.Settings.EchoTxMessages == 1;
    uint32_t needed = withEcho || len < kRxHeaderBytes ? len : len - 1;
    if (req.BufferSize < 0 || static_cast<uint32_t>(req.BufferSize) < needed) {
        LOG_ERROR(ERR_MESSAGE_TOO_LONG, "%s", RxTraitsOf(client.ProtocolKind).TooLargeText);
        return Negated(ERR_MESSAGE_TOO_LONG);
    }
    if (withEcho || len < kRxHeaderBytes) {
        std::memcpy(req.fpchAPIMessage, slot.Message, len);
    } else {
        std::memcpy(req.fpchAPIMessage, slot.Message, kRxTimestampBytes);
        std::memcpy(req.fpchAPIMessage + kRxTimestampBytes, slot.Message + kRxHeaderBytes, len - kRxHeaderBytes);
    }
    ReleaseOldestSlot(clientIndex);
    req.BytesRead = static_cast<int16_t>(needed);
    return static_cast<int16_t>(needed);
}

// A queue that was full when the read began has dropped messages; the
// reader learns it from -ERR_RX_QUEUE_FULL. ISO 15765 clients are never told.
bool QueueOverflowed(int clientIndex, uint32_t waiting) {
    const ClientRecord& client = ClientData[clientIndex];
    return !IsIso15765Kind(client.ProtocolKind) && waiting + 1 >= client.Queue->Capacity;
}

void EndBlockOnTimeout(const ClientRecord& client, ReadRequest& req) {
    int32_t blockTimeout = client.Settings.BlockTimeout;
    uint32_t limit = std::min(blockTimeout < 0 ? 0u : static_cast<uint32_t>(blockTimeout), ReadTimeoutCapMs());
    if (plat::TickCount() - req.CallStart <= limit) return;
    req.Block = 0;
    DebugLog(1, "   %0.3fs RP1210_ReadMessage (%d) timed out, return %d", ElapsedSeconds(), req.ClientID, 0);
}

int16_t ReadClientMessage(ReadRequest& req) {
    req.BytesRead = 0;
    if (!IsDllAttached()) return 0;
    if (int16_t rc = CheckReadClient(req.ClientID)) return rc;
    int j = req.ClientID - kFirstClientId;
    ClientRecord& client = ClientData[j];
    if (client.Settings.BlockingAllowed == 0) req.Block = 0;
    // An empty queue polls the channel, paced so that a reader in a tight
    // loop cannot keep the worker in the adapter; one that is due anyway
    // (the tick held off by busy readers) polls whatever the queue holds.
    if (PollOverdue(client.ConnectIndex)) {
        PollConnection(client.ConnectIndex);
    } else if (QueueCount(j) == 0) {
        PollForClient(client.ConnectIndex);
    }
    uint32_t waiting = QueueCount(j);
    if (waiting == 0) {
        if (req.Block != 0) EndBlockOnTimeout(client, req);
        return 0;
    }
    bool overflowed = QueueOverflowed(j, waiting);
    int16_t size = TakeOldest(j, req);
    if (size < 0) return size;
    // The message taken out is in the application's buffer; the call
    // reports the overflow instead of its size.
    if (overflowed) {
        DebugLog(1, "   Read Error %d", -ERR_RX_QUEUE_FULL);
        return Negated(ERR_RX_QUEUE_FULL);
    }
    DebugLog(1, "   Read Message (%d) Size %d", req.ClientID, size);
    LogRxMessage(reinterpret_cast<const uint8_t*>(req.fpchAPIMessage), size, client.Settings.EchoTxMessages == 1);
    return size;
}

}  // namespace

uint32_t ReadTimeoutCapMs() { return ReadCapMs.load(std::memory_order_relaxed); }

void SetReadTimeoutCapForTests(uint32_t ms) { ReadCapMs.store(ms == 0 ? kReadTimeoutCapMs : ms); }

int16_t HandleRead(ReadRequest* req) {
    AssertOnWorker();
    return ReadClientMessage(*req);
}
