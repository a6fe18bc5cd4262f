// Periodic messages: sent by the scheduler at their interval, drift-free.
#include "j2534/sim_core.h"

namespace qsim {

namespace {

Periodic* FindPeriodic(Channel& ch, uint32_t msgId) {
    for (Periodic& p : ch.periodic)
        if (p.id == msgId) return &p;
    return nullptr;
}

void SendPeriodic(Channel& ch, const TxMessage& msg) {
    if (ch.bus == kNoBus || V().buses[ch.bus].held) return;
    // A frame the bus refuses is lost; the next interval tries again.
    if (!IsIsoTpProtocol(msg.protocolId)) {
        SendNow(ch, msg);
        return;
    }
    // ISO 15765 periodic messages are single frames.
    size_t header = IsoTpHeaderSize(msg.txFlags);
    std::vector<uint8_t> bytes(msg.data.begin(), msg.data.begin() + long(header));
    bytes.push_back(uint8_t(msg.data.size() - header));
    bytes.insert(bytes.end(), msg.data.begin() + long(header), msg.data.end());
    if (msg.txFlags & ISO15765_FRAME_PAD) bytes.resize(12, 0x00);
    uint64_t when = 0;
    if (TransmitFromChannel(CanFrame(ch.bus, ch.id, bytes.data(), bytes.size(), msg.txFlags & CAN_29BIT_ID), &when) ==
        STATUS_NOERROR)
        Loopback(ch, msg, when);
}

void Tick(uint32_t channelId, uint32_t msgId, uint32_t generation, uint64_t dueUs) {
    Channel* ch = FindChannel(channelId);
    if (!ch || V().generation != generation) return;
    Periodic* p = FindPeriodic(*ch, msgId);
    if (!p) return;
    uint64_t next = dueUs + uint64_t(p->intervalMs) * 1000u;
    TxMessage msg = p->msg;
    SendPeriodic(*ch, msg);
    Schedule(next, [=] { Tick(channelId, msgId, generation, next); });
}

}  // namespace

int32_t StartPeriodic(Channel& ch, const PASSTHRU_MSG& msg, uint32_t intervalMs, uint32_t* msgId) {
    if (intervalMs < 5 || intervalMs > 65535)
        return Fail(ERR_INVALID_TIME_INTERVAL, "The interval must be 5 to 65535 ms");
    if (int32_t status = ValidateTxMessage(ch, msg)) return status;
    if (IsIsoTpProtocol(msg.ProtocolID) &&
        msg.DataSize > IsoTpHeaderSize(msg.TxFlags) + 7 - (IsoTpHeaderSize(msg.TxFlags) - 4))
        return Fail(ERR_INVALID_MSG, "A periodic ISO 15765 message must fit one frame");
    if (ch.periodic.size() >= kMaxPeriodic)
        return Fail(ERR_EXCEEDED_LIMIT, "All periodic messages of the channel are in use");
    Periodic p;
    p.id = ch.nextPeriodicId++;
    p.intervalMs = intervalMs;
    p.msg.protocolId = msg.ProtocolID;
    p.msg.txFlags = msg.TxFlags;
    p.msg.data.assign(msg.Data, msg.Data + msg.DataSize);
    ch.periodic.push_back(p);
    *msgId = p.id;
    uint32_t channelId = ch.id, id = p.id, generation = V().generation;
    uint64_t now = NowUs();
    Schedule(now, [=] { Tick(channelId, id, generation, now); });
    return STATUS_NOERROR;
}

int32_t StopPeriodic(Channel& ch, uint32_t msgId) {
    for (size_t i = 0; i < ch.periodic.size(); ++i) {
        if (ch.periodic[i].id == msgId) {
            ch.periodic.erase(ch.periodic.begin() + long(i));
            return STATUS_NOERROR;
        }
    }
    return Fail(ERR_INVALID_MSG_ID, "No periodic message of the channel has this MsgID");
}

}  // namespace qsim
