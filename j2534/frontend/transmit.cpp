// Transmission: checking written messages, the transmit buffer, loopback.
#include "j2534/frontend/checksums.h"
#include "j2534/frontend/protocols.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

int32_t CheckCanId(const Channel& ch, const uint8_t* data, uint32_t txFlags) {
    uint32_t ext = txFlags & CAN_29BIT_ID;
    if (!(ch.flags & CAN_ID_BOTH) && ext != (ch.flags & CAN_29BIT_ID))
        return Fail(ERR_INVALID_MSG, "Identifier size differs from the channel's connect flags");
    uint32_t id = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    if (id > (ext ? 0x1FFFFFFFu : 0x7FFu)) return Fail(ERR_INVALID_MSG, "CAN identifier out of range");
    return STATUS_NOERROR;
}

int32_t CheckIsoTp(const Channel& ch, const PASSTHRU_MSG& msg) {
    size_t header = IsoTpHeaderSize(msg.TxFlags);
    if (msg.DataSize <= header || msg.DataSize > header + 4095)
        return Fail(ERR_INVALID_MSG, "ISO 15765 message needs an identifier and 1 to 4095 bytes");
    if (int32_t status = CheckCanId(ch, msg.Data, msg.TxFlags)) return status;
    std::vector<uint8_t> data(msg.Data, msg.Data + msg.DataSize);
    if (!FindFlowFilterForTx(ch, data, msg.TxFlags))
        return Fail(ERR_NO_FLOW_CONTROL, "No flow control filter for the message's identifier");
    return STATUS_NOERROR;
}

}  // namespace

int32_t ValidateTxMessage(const Channel& ch, const PASSTHRU_MSG& msg) {
    bool rawOnIsoTp = IsIsoTpProtocol(ch.protocolId) && msg.ProtocolID == RawCanProtocolOf(ch.protocolId);
    if (msg.ProtocolID != ch.protocolId && !rawOnIsoTp)
        return Fail(ERR_MSG_PROTOCOL_ID, "Message protocol does not match the channel");
    if (rawOnIsoTp && ch.Get(CAN_MIXED_FORMAT) == 0)
        return Fail(ERR_MSG_PROTOCOL_ID, "CAN messages on this channel need CAN_MIXED_FORMAT");
    if (ch.bus == kNoBus) return Fail(ERR_PIN_INVALID, "Set J1962_PINS before transmitting on this channel");
    if (msg.DataSize > PASSTHRU_MSG_DATA_SIZE) return Fail(ERR_INVALID_MSG, "DataSize is larger than the data area");
    if (IsCanProtocol(msg.ProtocolID)) {
        if (msg.DataSize < 4 || msg.DataSize > 12)
            return Fail(ERR_INVALID_MSG, "CAN message needs 4 identifier bytes and 0 to 8 data bytes");
        return CheckCanId(ch, msg.Data, msg.TxFlags);
    }
    if (IsIsoTpProtocol(msg.ProtocolID)) return CheckIsoTp(ch, msg);
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    size_t room = PASSTHRU_MSG_DATA_SIZE - (AdapterChecksum(ch, p->family) ? 1 : 0);
    if (msg.DataSize == 0 || msg.DataSize > room)
        return Fail(ERR_INVALID_MSG, "Message size not valid for the protocol");
    return STATUS_NOERROR;
}

std::vector<uint8_t> SerialWireBytes(const Channel& ch, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> wire = data;
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    if (AdapterChecksum(ch, p->family)) wire.push_back(CheckValue(p->family, data, data.size()));
    return wire;
}

void Loopback(Channel& ch, const TxMessage& msg, uint64_t timeUs) {
    if (ch.Get(LOOPBACK) == 0) return;
    RxMessage m;
    m.protocolId = msg.protocolId;
    m.rxStatus = TX_MSG_TYPE;
    m.txFlags = msg.txFlags;
    m.timestamp = Timestamp(timeUs);
    m.data = msg.data;
    m.extraDataIndex = uint32_t(m.data.size());
    if (IsCanProtocol(msg.protocolId) || IsIsoTpProtocol(msg.protocolId)) {
        m.rxStatus |= msg.txFlags & CAN_29BIT_ID;
        if (IsIsoTpProtocol(msg.protocolId) && IsoTpExtended(msg.txFlags)) m.rxStatus |= ISO15765_ADDR_TYPE;
    } else {
        const ProtocolInfo* p = FindProtocol(ch.protocolId);
        if (AdapterChecksum(ch, p->family)) m.data = SerialWireBytes(ch, msg.data);  // the check value as extra data
    }
    PushRx(ch, std::move(m));
}

int32_t SendNow(Channel& ch, const TxMessage& msg) {
    BusFrame frame;
    if (IsCanProtocol(msg.protocolId)) {
        frame = CanFrame(ch.bus, ch.id, msg.data.data(), msg.data.size(), msg.txFlags & CAN_29BIT_ID);
    } else {
        frame.bus = ch.bus;
        frame.sender = ch.id;
        frame.bytes = SerialWireBytes(ch, msg.data);
    }
    uint64_t when = 0;
    if (int32_t status = TransmitFromChannel(std::move(frame), &when)) return status;
    Loopback(ch, msg, when);
    return STATUS_NOERROR;
}

void QueueTx(Channel& ch, TxMessage msg) {
    msg.seq = ch.nextTxSeq++;
    ch.tx.push_back(std::move(msg));
}

namespace {

// Takes the head message out of the transmit buffer: sent, or given up for
// the reason that PassThruWriteMsgs reports.
void EndHead(Channel& ch, int32_t status, const char* text) {
    if (ch.tx.empty()) return;
    ch.txDoneSeq = ch.tx.front().seq;
    if (status != STATUS_NOERROR) {
        ch.txFailedSeq = ch.txDoneSeq;
        ch.txFailedStatus = status;
        ch.txFailedText = text;
    }
    ch.tx.pop_front();
    V().changed.notify_all();
}

}  // namespace

void PumpTx(Channel& ch) {
    uint32_t channelId = ch.id;
    while (!ch.tx.empty() && ch.bus != kNoBus && !V().buses[ch.bus].held && !ch.isoTx.active) {
        TxMessage msg = ch.tx.front();
        bool finished = true;
        int32_t refused = IsIsoTpProtocol(msg.protocolId) ? IsoTpStart(ch, msg, &finished) : SendNow(ch, msg);
        if (!FindChannel(channelId)) return;
        if (!finished) return;
        // A message the bus refused is not kept: the caller learns it now,
        // and a later write is not held up behind it.
        if (!ch.tx.empty() && ch.tx.front().seq == msg.seq) EndHead(ch, refused, refused ? LastErrorText() : "");
    }
}

void PumpBus(uint32_t bus) {
    std::vector<uint32_t> ids;
    for (auto& [id, ch] : V().channels)
        if (ch.bus == bus) ids.push_back(id);
    for (uint32_t id : ids)
        if (Channel* ch = FindChannel(id)) PumpTx(*ch);
}

}  // namespace qsim

namespace qsim {

void FinishHeadTx(Channel& ch) { FailHeadTx(ch, STATUS_NOERROR, ""); }

void FailHeadTx(Channel& ch, int32_t status, const char* text) {
    uint32_t channelId = ch.id;
    ch.isoTx.active = false;
    ++ch.isoTx.generation;
    EndHead(ch, status, text);
    V().changed.notify_all();
    if (Channel* again = FindChannel(channelId)) PumpTx(*again);
}

}  // namespace qsim
