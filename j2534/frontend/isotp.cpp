// ISO 15765-2 on a channel: segmentation with flow control, reassembly, and the
// first-frame and transmit-done indications.
#include <algorithm>

#include "j2534/sim_core.h"

namespace qsim {

bool IsoTpExtended(uint32_t txFlags) { return (txFlags & ISO15765_ADDR_TYPE) != 0; }

size_t IsoTpHeaderSize(uint32_t txFlags) { return IsoTpExtended(txFlags) ? 5 : 4; }

namespace {

constexpr uint64_t kTimeoutUs = uint64_t(kIsoTpTimeoutMs) * 1000u;
constexpr char kNoFlowControlText[] = "No flow control came: the message was not sent";

// Sends one frame of the channel: 0 with *when set, or the bus's refusal.
int32_t SendFrame(const Channel& ch, const std::vector<uint8_t>& header, const std::vector<uint8_t>& payload, bool pad,
                  uint32_t idFlags, uint64_t* when) {
    std::vector<uint8_t> bytes = header;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (pad) bytes.resize(12, 0x00);
    return TransmitFromChannel(CanFrame(ch.bus, ch.id, bytes.data(), bytes.size(), idFlags), when);
}

uint32_t StminUs(uint32_t value) {
    if (value <= 0x7F) return value * 1000u;
    if (value >= 0xF1 && value <= 0xF9) return (value - 0xF0) * 100u;
    return 127000u;  // reserved values count as the longest time
}

std::vector<uint8_t> HeaderOf(const TxMessage& msg) {
    return std::vector<uint8_t>(msg.data.begin(), msg.data.begin() + long(IsoTpHeaderSize(msg.txFlags)));
}

uint32_t AddressFlags(uint32_t txFlags) {
    return (txFlags & CAN_29BIT_ID) | (IsoTpExtended(txFlags) ? ISO15765_ADDR_TYPE : 0);
}

void TxDoneIndication(Channel& ch, const TxMessage& msg, uint64_t timeUs) {
    RxMessage m;
    m.protocolId = msg.protocolId;
    m.rxStatus = TX_INDICATION | AddressFlags(msg.txFlags);
    m.txFlags = msg.txFlags;
    m.timestamp = Timestamp(timeUs);
    m.data = HeaderOf(msg);
    m.extraDataIndex = 0;
    PushRx(ch, std::move(m));
}

void ArmTxTimeout(Channel& ch) {
    uint32_t id = ch.id, generation = ++ch.isoTx.generation;
    Schedule(NowUs() + kTimeoutUs, [id, generation] {
        Channel* c = FindChannel(id);
        if (c && c->isoTx.active && c->isoTx.generation == generation)
            FailHeadTx(*c, ERR_TIMEOUT, kNoFlowControlText);  // the message is dropped
    });
}

void SendConsecutive(Channel& ch);

void ScheduleConsecutive(Channel& ch, uint64_t delayUs) {
    uint32_t id = ch.id, generation = ++ch.isoTx.generation;
    Schedule(NowUs() + delayUs, [id, generation] {
        Channel* c = FindChannel(id);
        if (c && c->isoTx.active && !c->isoTx.waitingFc && c->isoTx.generation == generation) SendConsecutive(*c);
    });
}

void SendConsecutive(Channel& ch) {
    IsoTpTx& t = ch.isoTx;
    const TxMessage msg = t.msg;
    size_t header = IsoTpHeaderSize(msg.txFlags);
    size_t total = msg.data.size() - header;
    size_t n = std::min(total - t.offset, 7 - (header - 4));
    std::vector<uint8_t> payload{uint8_t(0x20 | t.nextSn)};
    auto from = msg.data.begin() + long(header + t.offset);
    payload.insert(payload.end(), from, from + long(n));
    // The state is final before the frame goes out: the peer may answer at once.
    t.offset += n;
    t.nextSn = (t.nextSn + 1) & 0x0F;
    bool last = t.offset == total;
    bool blockEnd = !last && t.blockSize != 0 && ++t.sentInBlock == t.blockSize;
    if (blockEnd) {
        t.sentInBlock = 0;
        t.waitingFc = true;
        ArmTxTimeout(ch);
    }
    uint32_t id = ch.id;
    uint64_t when = 0;
    int32_t refused =
        SendFrame(ch, HeaderOf(msg), payload, msg.txFlags & ISO15765_FRAME_PAD, msg.txFlags & CAN_29BIT_ID, &when);
    Channel* c = FindChannel(id);
    if (!c || !c->isoTx.active) return;
    if (refused) {
        FailHeadTx(*c, refused, LastErrorText());  // the peer times out on the missing frame
        return;
    }
    if (last) {
        TxDoneIndication(*c, msg, when);
        Loopback(*c, msg, when);
        FinishHeadTx(*c);
    } else if (!blockEnd) {
        ScheduleConsecutive(*c, c->isoTx.stminUs);
    }
}

void OnFlowControl(Channel& ch, const Filter& f, const uint8_t* d, size_t len) {
    IsoTpTx& t = ch.isoTx;
    if (!t.active || !t.waitingFc || t.fcFilterId != f.id || len < 3) return;
    switch (d[0] & 0x0F) {
        case 0: {  // continue to send
            uint32_t bsTx = ch.Get(BS_TX), stminTx = ch.Get(STMIN_TX);
            t.blockSize = bsTx != 0xFFFF ? bsTx : d[1];
            t.stminUs = StminUs(stminTx != 0xFFFF ? stminTx : d[2]);
            t.sentInBlock = 0;
            t.waitingFc = false;
            t.waits = 0;
            ScheduleConsecutive(ch, 0);
            break;
        }
        case 1: {  // wait
            uint32_t waitMax = ch.Get(ISO15765_WFT_MAX);
            if (waitMax != 0 && ++t.waits > waitMax)
                FailHeadTx(ch, ERR_TIMEOUT, kNoFlowControlText);
            else
                ArmTxTimeout(ch);
            break;
        }
        default:  // overflow or invalid: the transmission is given up
            FailHeadTx(ch, ERR_TIMEOUT, kNoFlowControlText);
            break;
    }
}

IsoTpRx* FindSession(Channel& ch, uint32_t filterId) {
    for (IsoTpRx& s : ch.isoRx)
        if (s.fcFilterId == filterId) return &s;
    return nullptr;
}

void DropSession(Channel& ch, uint32_t filterId) {
    for (size_t i = 0; i < ch.isoRx.size(); ++i)
        if (ch.isoRx[i].fcFilterId == filterId) ch.isoRx.erase(ch.isoRx.begin() + long(i--));
}

void ArmRxTimeout(Channel& ch, IsoTpRx& s) {
    uint32_t id = ch.id, filterId = s.fcFilterId, generation = ++s.generation;
    Schedule(NowUs() + kTimeoutUs, [id, filterId, generation] {
        Channel* c = FindChannel(id);
        if (!c) return;
        IsoTpRx* session = FindSession(*c, filterId);
        if (session && session->generation == generation) DropSession(*c, filterId);
    });
}

void SendFlowControl(Channel& ch, const Filter& f) {
    std::vector<uint8_t> payload{0x30, uint8_t(ch.Get(ISO15765_BS)), uint8_t(ch.Get(ISO15765_STMIN))};
    uint64_t when = 0;
    // A refused flow control ends nothing here: the peer's time-out does.
    SendFrame(ch, f.flow, payload, f.txFlags & ISO15765_FRAME_PAD, f.txFlags & CAN_29BIT_ID, &when);
}

void Deliver(Channel& ch, std::vector<uint8_t> data, uint32_t rxStatus, uint64_t timeUs, bool indication) {
    RxMessage m;
    m.protocolId = ch.protocolId;
    m.rxStatus = rxStatus;
    m.timestamp = Timestamp(timeUs);
    m.data = std::move(data);
    m.extraDataIndex = indication ? 0 : uint32_t(m.data.size());
    PushRx(ch, std::move(m));
}

void OnFirstFrame(Channel& ch, const Filter& f, const BusFrame& frame, size_t header, uint32_t rxFlags) {
    const uint8_t* d = &frame.bytes[header];
    size_t len = frame.bytes.size() - header;
    size_t total = (size_t(d[0] & 0x0F) << 8) | d[1];
    if (frame.bytes.size() != 12 || total <= 7 - (header - 4))
        return;  // a first frame fills the CAN frame and starts a long message
    DropSession(ch, f.id);
    IsoTpRx s;
    s.fcFilterId = f.id;
    s.header.assign(frame.bytes.begin(), frame.bytes.begin() + long(header));
    s.rxStatus = rxFlags;
    s.payload.assign(d + 2, d + len);
    s.total = total;
    ch.isoRx.push_back(s);
    ArmRxTimeout(ch, ch.isoRx.back());
    Deliver(ch, s.header, rxFlags | START_OF_MESSAGE, frame.timeUs, true);
    SendFlowControl(ch, f);  // last: the sender may go on at once
}

void OnConsecutiveFrame(Channel& ch, const Filter& f, const BusFrame& frame, size_t header, uint32_t padError) {
    IsoTpRx* s = FindSession(ch, f.id);
    if (!s) return;
    const uint8_t* d = &frame.bytes[header];
    size_t len = frame.bytes.size() - header;
    if ((d[0] & 0x0F) != s->nextSn) {
        DropSession(ch, f.id);  // a lost frame: the message cannot be completed
        return;
    }
    size_t n = std::min(s->total - s->payload.size(), len - 1);
    s->payload.insert(s->payload.end(), d + 1, d + 1 + n);
    s->nextSn = (s->nextSn + 1) & 0x0F;
    if (s->payload.size() == s->total) {
        std::vector<uint8_t> data = s->header;
        data.insert(data.end(), s->payload.begin(), s->payload.end());
        uint32_t rxStatus = s->rxStatus | padError;
        DropSession(ch, f.id);
        Deliver(ch, std::move(data), rxStatus, frame.timeUs, false);
        return;
    }
    ArmRxTimeout(ch, *s);
    uint32_t bs = ch.Get(ISO15765_BS);
    if (bs != 0 && ++s->inBlock == bs) {
        s->inBlock = 0;
        SendFlowControl(ch, f);
    }
}

}  // namespace

int32_t IsoTpStart(Channel& ch, TxMessage& msg, bool* finished) {
    *finished = true;
    const Filter* f = FindFlowFilterForTx(ch, msg.data, msg.txFlags);
    if (!f) return STATUS_NOERROR;  // its flow control filter went away: the message is dropped
    size_t header = IsoTpHeaderSize(msg.txFlags);
    size_t total = msg.data.size() - header;
    bool pad = msg.txFlags & ISO15765_FRAME_PAD;
    uint32_t idFlags = msg.txFlags & CAN_29BIT_ID;
    auto body = msg.data.begin() + long(header);
    if (total <= 7 - (header - 4)) {
        std::vector<uint8_t> payload{uint8_t(total)};
        payload.insert(payload.end(), body, msg.data.end());
        uint64_t when = 0;
        if (int32_t refused = SendFrame(ch, HeaderOf(msg), payload, pad, idFlags, &when)) return refused;
        TxDoneIndication(ch, msg, when);
        Loopback(ch, msg, when);
        return STATUS_NOERROR;
    }
    size_t n = 6 - (header - 4);
    std::vector<uint8_t> payload{uint8_t(0x10 | (total >> 8)), uint8_t(total & 0xFF)};
    payload.insert(payload.end(), body, body + long(n));
    IsoTpTx& t = ch.isoTx;
    t.active = true;
    t.msg = msg;
    t.fcFilterId = f->id;
    t.offset = n;
    t.nextSn = 1;
    t.waitingFc = true;
    t.waits = 0;
    ArmTxTimeout(ch);
    // The state is final before the frame goes out: the peer may answer at once.
    uint64_t when = 0;
    if (int32_t refused = SendFrame(ch, HeaderOf(msg), payload, false, idFlags, &when)) {
        t.active = false;
        ++t.generation;
        return refused;
    }
    *finished = false;
    return STATUS_NOERROR;
}

void IsoTpReceive(Channel& ch, const Filter& f, const BusFrame& frame) {
    size_t header = f.mask.size();
    if (frame.bytes.size() < header + 1) return;
    const uint8_t* d = &frame.bytes[header];
    size_t len = frame.bytes.size() - header;
    uint32_t rxFlags = (frame.flags & CAN_29BIT_ID) | (header == 5 ? ISO15765_ADDR_TYPE : 0);
    uint32_t padError = (f.txFlags & ISO15765_FRAME_PAD) && frame.dlc != 8 ? ISO15765_PADDING_ERROR : 0;
    switch (d[0] >> 4) {
        case 0: {
            size_t n = d[0] & 0x0F;
            if (n == 0 || n > len - 1) return;
            DropSession(ch, f.id);
            std::vector<uint8_t> data(frame.bytes.begin(), frame.bytes.begin() + long(header));
            data.insert(data.end(), d + 1, d + 1 + n);
            Deliver(ch, std::move(data), rxFlags | padError, frame.timeUs, false);
            break;
        }
        case 1: OnFirstFrame(ch, f, frame, header, rxFlags); break;
        case 2: OnConsecutiveFrame(ch, f, frame, header, padError); break;
        case 3: OnFlowControl(ch, f, d, len); break;
        default: break;
    }
}

const Filter* FindFlowFilterForTx(const Channel& ch, const std::vector<uint8_t>& data, uint32_t txFlags) {
    size_t header = IsoTpHeaderSize(txFlags);
    if (data.size() < header) return nullptr;
    for (const Filter& f : ch.filters)
        if (f.type == FLOW_CONTROL_FILTER && f.flow.size() == header &&
            std::equal(f.flow.begin(), f.flow.end(), data.begin()))
            return &f;
    return nullptr;
}

const Filter* FindFlowFilterForRx(const Channel& ch, const BusFrame& frame) {
    for (const Filter& f : ch.filters)
        if (f.type == FLOW_CONTROL_FILTER && FilterMatches(f, frame.bytes)) return &f;
    return nullptr;
}

void ResetIsoTp(Channel& ch) {
    ch.isoTx.active = false;
    ++ch.isoTx.generation;
    ch.isoRx.clear();
}

}  // namespace qsim
