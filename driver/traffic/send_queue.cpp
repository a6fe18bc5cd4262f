// RP1210_SendQueue: a batch of J2534 messages of the application, written
// for one client, completed by the loopback of the last one.
#include <algorithm>
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "driver/passthru/call_pacing.h"
#include "driver/passthru/passthru_api.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

// An 11-bit CAN echo keeps only the identifier's 2 low bytes, Data[2..3],
// and what follows them.
constexpr uint32_t kCan11EchoFrom = 2;

// Every record carries the client's protocol and, in TxFlags bits 12..15,
// its index, so that the loopbacks can be told apart per client.
void StampRecords(int clientIndex, PASSTHRU_MSG* msgs, int count) {
    uint32_t tag = (static_cast<uint32_t>(clientIndex) << TX_CLIENT_INDEX_SHIFT) & TX_CLIENT_INDEX_MASK;
    for (int i = 0; i < count; ++i) {
        msgs[i].ProtocolID = ClientData[clientIndex].ProtocolID;
        msgs[i].TxFlags = (msgs[i].TxFlags & ~TX_CLIENT_INDEX_MASK) | tag;
    }
}

bool Is29Bit(const PASSTHRU_MSG& msg) { return (msg.TxFlags & CAN_29BIT_ID) != 0; }

// Only single frames with a whole identifier: the queue has no transport.
int16_t CheckJ1939Records(const PASSTHRU_MSG* msgs, int count) {
    for (int i = 0; i < count; ++i) {
        if (msgs[i].DataSize > kQueueLongestFrame) {
            return RETURN_ERROR(ERR_MESSAGE_NOT_SENT, "SenQueue can only send single frame J1939 msgs");
        }
    }
    for (int i = 0; i < count; ++i) {
        if (msgs[i].DataSize < J2534_CAN_ID_BYTES) {
            return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "SendQueue message %d shorter than its J1939 identifier - %lu", i,
                                static_cast<unsigned long>(msgs[i].DataSize));
        }
    }
    return 0;
}

// The last record, whose copy is kept for the echo match.
int16_t CheckCanLast(const PASSTHRU_MSG& last, int index) {
    long size = static_cast<long>(last.DataSize);
    if (last.DataSize > kQueueLongestFrame) {
        if (Is29Bit(last)) return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "CAN 29 Message to long - %ld", size);
        return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "CAN 11 Message to long - %ld", size);
    }
    if (!Is29Bit(last) && last.DataSize < kCan11EchoFrom) {
        return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "SendQueue message %d shorter than its CAN identifier - %ld", index,
                            size);
    }
    return 0;
}

// No record may claim more data than a J2534 message holds: the library
// would read past it.
int16_t CheckDataArea(const PASSTHRU_MSG* msgs, int count) {
    for (int i = 0; i < count; ++i) {
        if (msgs[i].DataSize > PASSTHRU_MSG_DATA_SIZE) {
            return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "SendQueue message %d too long - %lu", i,
                                static_cast<unsigned long>(msgs[i].DataSize));
        }
    }
    return 0;
}

int16_t CheckQueue(int clientIndex, const PASSTHRU_MSG* msgs, int count) {
    int32_t kind = ClientData[clientIndex].ProtocolKind;
    if (TraitsOf(kind).QueueEchoExtra == 0)
        return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID");
    if (IsJ1939Kind(kind)) {
        if (int16_t rc = CheckJ1939Records(msgs, count)) return rc;
    }
    if (IsCanKind(kind)) {
        if (int16_t rc = CheckCanLast(msgs[count - 1], count - 1)) return rc;
    }
    return CheckDataArea(msgs, count);
}

// The last record in the client's receive layout, from its PDU format on:
// what the loopback of a J1939 frame reads as.
void CopyJ1939(uint8_t* copy, const PASSTHRU_MSG& msg) {
    const uint8_t* d = msg.Data;
    bool pdu2 = d[1] >= J1939_PF_PDU2_FIRST;
    copy[0] = pdu2 ? d[2] : 0;                     // PDU specific (group extension)
    copy[1] = d[1];                                // PDU format
    copy[2] = d[0] & 0x01;                         // data page
    copy[3] = (d[0] >> 2) & 0x07;                  // priority
    copy[4] = d[3];                                // source address
    copy[5] = pdu2 ? J1939_GLOBAL_ADDRESS : d[2];  // destination
    std::memcpy(copy + 6, d + J2534_CAN_ID_BYTES, msg.DataSize - J2534_CAN_ID_BYTES);
}

// Fills the echo record from the queue's last record (sizes checked).
void RecordQueueEcho(int clientIndex, const PASSTHRU_MSG& last) {
    ClientRecord& client = ClientData[clientIndex];
    const ProtocolTraits& traits = TraitsOf(client.ProtocolKind);
    uint8_t* copy = client.Traffic.LastTxMessage;
    int32_t extra = traits.QueueEchoExtra;
    switch (traits.Family) {
        case KindFamily::J1850: std::memcpy(copy, last.Data, last.DataSize); break;
        case KindFamily::J1708:
            copy[0] = 0;  // priority, not compared
            std::memcpy(copy + 1, last.Data, last.DataSize);
            if (ChecksumByDriver(clientIndex)) extra -= 1;  // converted mode drops the checksum on receive
            break;
        case KindFamily::J1939: CopyJ1939(copy, last); break;
        case KindFamily::Can:
            copy[0] = Is29Bit(last) ? kCanExtended : kCanStandard;
            if (Is29Bit(last)) {
                std::memcpy(copy + 1, last.Data, last.DataSize);
                extra = traits.QueueEchoExtraExtended;
            } else {
                std::memcpy(copy + 1, last.Data + kCan11EchoFrom, last.DataSize - kCan11EchoFrom);
            }
            break;
        default: break;
    }
    client.Traffic.ExpectedEchoLength = static_cast<int32_t>(last.DataSize) + extra;
}

// What the library says it took, never more than it was offered.
int16_t Accepted(uint32_t reported, uint32_t offered) { return static_cast<int16_t>(std::min(reported, offered)); }

// The records the library took, kept where the J1939 services may take
// their loopbacks.
void RecordOwnFrames(int clientIndex, const PASSTHRU_MSG* msgs, int16_t count) {
    for (int i = 0; i < count; ++i) RecordOwnFrame(clientIndex, msgs[i]);
}

uint32_t ChannelOf(int clientIndex) {
    return static_cast<uint32_t>(ConnectData[ClientData[clientIndex].ConnectIndex].ChannelID);
}

// Each client's writes of a send queue. A queue that the adapter did not
// take whole is offered again by the caller's poll cycles, which come as
// fast as the hand-off allows: paced, so that an adapter whose transmit
// buffer stays full does not hold the worker for the whole block.
CallPacer QueueWrites[kMaxClients] = {};

int32_t WriteQueue(int clientIndex, PASSTHRU_MSG* msgs, uint32_t* written) {
    const uint64_t startUs = PacingNowUs();
    int32_t status = PassThru.PassThruWriteMsgs(ChannelOf(clientIndex), msgs, written, 0);
    RecordPacedCall(QueueWrites[clientIndex], startUs, PacingNowUs());
    return status;
}

}  // namespace

int16_t HandleSendQueue(SendQueueRequest* req) {
    if (int16_t rc = CHECK_INVALIDCLIENTID(req->ClientID)) return rc;
    int count = req->MessageCount;
    if (count < 1) return RETURN_ERROR(ERR_INVALID_COMMAND, "SendQueue message count below 1 - %d", count);
    int clientIndex = req->ClientID - kFirstClientId;
    auto* msgs = static_cast<PASSTHRU_MSG*>(req->fpMsgs);
    ClientData[clientIndex].Traffic.TxDone = 0;
    StampRecords(clientIndex, msgs, count);
    if (int16_t rc = CheckQueue(clientIndex, msgs, count)) return rc;
    RecordQueueEcho(clientIndex, msgs[count - 1]);
    uint32_t written = static_cast<uint32_t>(count);
    int32_t status = WriteQueue(clientIndex, msgs, &written);
    req->MessagesSent = Accepted(written, static_cast<uint32_t>(count));
    RecordOwnFrames(clientIndex, msgs, req->MessagesSent);
    return MapWriteResult(status);
}

int16_t HandleSendQueuePoll(SendQueueRequest* req) {
    if (int16_t rc = CHECK_INVALIDCLIENTID(req->ClientID)) return rc;
    int clientIndex = req->ClientID - kFirstClientId;
    if (req->MessagesSent >= 0 && req->MessagesSent < req->MessageCount) {
        if (!PacedCallDue(QueueWrites[clientIndex])) return ERR_MESSAGE_NOT_SENT;
        auto* msgs = static_cast<PASSTHRU_MSG*>(req->fpMsgs);
        uint32_t remaining = static_cast<uint32_t>(req->MessageCount - req->MessagesSent);
        uint32_t written = remaining;
        // The status is not looked at: what was not taken is offered again.
        WriteQueue(clientIndex, msgs + req->MessagesSent, &written);
        const int16_t taken = Accepted(written, remaining);
        RecordOwnFrames(clientIndex, msgs + req->MessagesSent, taken);
        req->MessagesSent = static_cast<int16_t>(req->MessagesSent + taken);
        return ERR_MESSAGE_NOT_SENT;
    }
    return ClientData[clientIndex].Traffic.TxDone != 0 ? 0 : ERR_MESSAGE_NOT_SENT;
}
