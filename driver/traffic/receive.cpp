// The receive poll: every open channel drained into the queues of the
// clients that share it, after the J1939 services have seen each frame.
#include <algorithm>

#include "driver/diag/debug_log.h"
#include "driver/j1939/j1939.h"
#include "driver/passthru/call_pacing.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_status.h"
#include "driver/requests/worker_assert.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace {

// One buffer serves every connection; each read fills it from index 0.
PASSTHRU_MSG RxBuffer[kRxBufferCount];

// Set while a poll runs. A J2534 library may pump the worker's messages
// inside a call made from the poll; a nested poll would overwrite the
// buffer that the outer one is still delivering from.
bool PollRunning = false;

bool OnConnection(const ClientRecord& client, int connectIndex) {
    return client.DeviceIndex != -1 && client.ConnectIndex == connectIndex;
}

// Traffic-seen ages out after a second without traffic.
void AgeTrafficSeen(int connectIndex) {
    uint32_t now = plat::TickCount();
    for (ClientRecord& client : ClientData) {
        if (!OnConnection(client, connectIndex)) continue;
        if (RxTrafficAged(now, client.Traffic.LastRxTick)) client.Traffic.RxTrafficSeen = 0;
    }
}

// Loopbacks from libraries that leave ExtraDataIndex at 0 would look like
// indications.
void RepairLoopback(PASSTHRU_MSG& msg) {
    if (msg.ExtraDataIndex != 0 || (msg.RxStatus & TX_MSG_TYPE) == 0 || msg.DataSize == 0) return;
    msg.ExtraDataIndex = msg.DataSize;
    DebugLog(2, "   RX Process a loopback");
}

bool ConsumedByJ1939Services(int connectIndex, const PASSTHRU_MSG& msg) {
    if (msg.ProtocolID != CAN && msg.ProtocolID != CAN_PS) return false;
    return OnTransportFrame(connectIndex, msg) != 0 || OnClaimFrame(connectIndex, msg) != 0;
}

// The loopback of a frame that a J1939 client wrote itself is its echo,
// whatever the J1939 services did with the frame. The services' own frames
// (transport packets, answers) carry the sender tag too but were never kept.
bool OwnJ1939Frame(int clientIndex, const PASSTHRU_MSG& msg) {
    return IsJ1939Kind(ClientData[clientIndex].ProtocolKind) && IsOwnLoopback(clientIndex, msg) &&
           TakeOwnFrame(clientIndex, msg);
}

void OfferToClient(int clientIndex, int connectIndex, const PASSTHRU_MSG& msg, bool consumed) {
    ClientRecord& client = ClientData[clientIndex];
    DebugLog(2, "Client Match Client Index %d, Conn Index %d", clientIndex, connectIndex);
    client.Traffic.RxTrafficSeen = 1;
    client.Traffic.LastRxTick = plat::TickCount();
    const bool ownFrame = OwnJ1939Frame(clientIndex, msg);
    // J1939 clients do not see the frames the J1939 services took; they
    // get reassembled messages and claim results instead.
    if (client.Settings.ReceiveEnabled == 0 || (IsJ1939Kind(client.ProtocolKind) && consumed && !ownFrame)) {
        MatchEchoWithoutDelivery(clientIndex, msg);
        return;
    }
    DebugLog(2, "RPMessageReceive");
    if (DeliverToClient(clientIndex, msg) == 1) NotifyReceive(clientIndex);
}

void ProcessMessage(int connectIndex, PASSTHRU_MSG& msg) {
    RepairLoopback(msg);
    bool consumed = ConsumedByJ1939Services(connectIndex, msg);
    for (int j = 0; j < kMaxClients; ++j) {
        if (OnConnection(ClientData[j], connectIndex)) OfferToClient(j, connectIndex, msg, consumed);
    }
}

// Messages a read returned: none after an empty or failed read, whatever
// count the library left behind, and never more than the buffer holds.
uint32_t MessagesReturned(int32_t status, int16_t mapped, uint32_t count) {
    if (status == ERR_BUFFER_EMPTY || (mapped != 0 && mapped != ERR_RX_QUEUE_FULL)) return 0;
    return std::min(count, kRxBufferCount);
}

// What one read found: whether it came back full (more may be waiting) and
// whether the adapter reported that its buffer overflowed.
struct ReadOutcome {
    bool Full = false;
    bool Overflowed = false;
};

// One read of up to 50 messages. A full read is followed by another at
// once, also when the adapter reports an overflow: its buffer is full then,
// and waiting a tick would lose more.
ReadOutcome ReadPass(int connectIndex) {
    uint32_t count = kRxBufferCount;
    int32_t status =
        PassThru.PassThruReadMsgs(static_cast<uint32_t>(ConnectData[connectIndex].ChannelID), RxBuffer, &count, 0);
    uint32_t n = MessagesReturned(status, ReadStatus(status), count);
    if (n == 0) {
        AgeTrafficSeen(connectIndex);
        return {};
    }
    DebugLog(2, "Got some messages %ld", static_cast<long>(n));
    for (uint32_t i = 0; i < n; ++i) ProcessMessage(connectIndex, RxBuffer[i]);
    return {n == kRxBufferCount, status == ERR_BUFFER_OVERFLOW};
}

// Reads while they come back full. An overflow is reported once for the
// messages lost since the last read; reads made back to back cannot
// overflow again, so a second report in a row is a library that repeats
// itself (with its count left at 50), and the poll ends there.
void DrainConnection(int connectIndex) {
    bool overflowedBefore = false;
    for (;;) {
        ReadOutcome read = ReadPass(connectIndex);
        if (!read.Full || !ConnectData[connectIndex].InUse) return;
        if (read.Overflowed && overflowedBefore) return;
        overflowedBefore = read.Overflowed;
    }
}

}  // namespace

int16_t PollConnection(int connectIndex) {
    AssertOnWorker();
    if (PollRunning || connectIndex < 0 || connectIndex >= kMaxConnections) return 0;
    if (!ConnectData[connectIndex].InUse) return 0;
    PollRunning = true;
    uint64_t startUs = PacingNowUs();
    DrainConnection(connectIndex);
    NoteConnectionPoll(connectIndex, startUs, PacingNowUs());
    PollRunning = false;
    return 0;
}

void PollAllConnections() {
    for (int c = 0; c < kMaxConnections; ++c) {
        if (ConnectData[c].InUse) PollConnection(c);
    }
}
