// Simulated nodes of the vehicle: ISO 15765 responders on the CAN buses and the
// K-line node that answers five-baud and fast initialisations.
#include <algorithm>

#include "j2534/frontend/checksums.h"
#include "j2534/frontend/protocols.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

void NodeSend(const IsoTpResponder& r, std::vector<uint8_t> payload) {
    uint8_t id[4] = {uint8_t(r.txId >> 24), uint8_t(r.txId >> 16), uint8_t(r.txId >> 8), uint8_t(r.txId)};
    std::vector<uint8_t> bytes(id, id + 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (r.flags & ISO15765_FRAME_PAD) bytes.resize(12, 0x00);
    Transmit(CanFrame(r.bus, QSIM_SENDER_ISOTP_NODE, bytes.data(), bytes.size(), r.flags & CAN_29BIT_ID));
}

// Runs fn on responder i later, unless the vehicle was reset meanwhile.
void Later(size_t i, uint64_t delayUs, void (*fn)(IsoTpResponder&)) {
    uint32_t generation = V().generation;
    Schedule(NowUs() + delayUs, [i, generation, fn] {
        Vehicle& v = V();
        if (v.generation == generation && i < v.responders.size()) fn(v.responders[i]);
    });
}

void SendAnswerFrames(IsoTpResponder& r) {
    uint32_t sent = 0;
    while (r.answerOffset < r.answer.size() && !r.answerWaitingFc) {
        size_t n = std::min<size_t>(7, r.answer.size() - r.answerOffset);
        std::vector<uint8_t> payload{uint8_t(0x20 | r.answerSn)};
        payload.insert(payload.end(), r.answer.begin() + long(r.answerOffset),
                       r.answer.begin() + long(r.answerOffset + n));
        r.answerOffset += n;
        r.answerSn = (r.answerSn + 1) & 0x0F;
        if (r.answerBlockSize != 0 && ++sent == r.answerBlockSize && r.answerOffset < r.answer.size())
            r.answerWaitingFc = true;
        NodeSend(r, payload);
    }
}

void StartAnswer(IsoTpResponder& r) {
    const std::vector<uint8_t>& a = r.answer;
    if (a.size() <= 7) {
        std::vector<uint8_t> payload{uint8_t(a.size())};
        payload.insert(payload.end(), a.begin(), a.end());
        r.answerOffset = a.size();
        NodeSend(r, payload);
        return;
    }
    std::vector<uint8_t> payload{uint8_t(0x10 | (a.size() >> 8)), uint8_t(a.size() & 0xFF)};
    payload.insert(payload.end(), a.begin(), a.begin() + 6);
    r.answerOffset = 6;
    r.answerSn = 1;
    r.answerWaitingFc = true;
    NodeSend(r, payload);
}

void Answer(size_t i, std::vector<uint8_t> request) {
    IsoTpResponder& r = V().responders[i];
    if (r.service) {
        r.answer = r.service(request);
        if (r.answer.empty()) return;
    } else {
        r.answer = std::move(request);
        r.answer[0] = uint8_t(r.answer[0] + 0x40);
    }
    r.answerOffset = 0;
    r.answerWaitingFc = false;
    Later(i, 0, StartAnswer);
}

void ResponderReceive(size_t i, const BusFrame& frame) {
    IsoTpResponder& r = V().responders[i];
    if (frame.bytes.size() < 5) return;
    const uint8_t* d = &frame.bytes[4];
    size_t len = frame.bytes.size() - 4;
    if (r.functionalId != 0 && CanId(frame) == r.functionalId && (d[0] >> 4) != 0)
        return;  // functional requests are single frames
    switch (d[0] >> 4) {
        case 0:
            if ((d[0] & 0x0F) != 0 && size_t(d[0] & 0x0F) < len)
                Answer(i, std::vector<uint8_t>(d + 1, d + 1 + (d[0] & 0x0F)));
            break;
        case 1:
            if (len < 8) return;
            r.total = (size_t(d[0] & 0x0F) << 8) | d[1];
            r.buffer.assign(d + 2, d + 8);
            r.nextSn = 1;
            NodeSend(r, {0x30, 0x00, 0x00});
            break;
        case 2: {
            if (r.total == 0 || (d[0] & 0x0F) != r.nextSn) return;
            size_t n = std::min(r.total - r.buffer.size(), len - 1);
            r.buffer.insert(r.buffer.end(), d + 1, d + 1 + n);
            r.nextSn = (r.nextSn + 1) & 0x0F;
            if (r.buffer.size() == r.total) {
                r.total = 0;
                Answer(i, r.buffer);
            }
            break;
        }
        case 3:
            if (r.answerWaitingFc && (d[0] & 0x0F) == 0 && len >= 3) {
                r.answerWaitingFc = false;
                r.answerBlockSize = d[1];
                Later(i, 0, SendAnswerFrames);
            }
            break;
        default: break;
    }
}

}  // namespace

void NodesSee(const BusFrame& frame) {
    if (!IsCanBus(frame.bus) || frame.sender == QSIM_SENDER_ISOTP_NODE || (frame.flags & QSIM_FRAME_RTR)) return;
    Vehicle& v = V();
    for (size_t i = 0; i < v.responders.size(); ++i) {
        const IsoTpResponder& r = v.responders[i];
        uint32_t id = CanId(frame);
        bool addressed = id == r.rxId || (r.functionalId != 0 && id == r.functionalId);
        if (r.bus == frame.bus && addressed && (frame.flags & CAN_29BIT_ID) == (r.flags & CAN_29BIT_ID))
            ResponderReceive(i, frame);
    }
    VirtualVehicleSees(frame);
}

// --- K-line node ---

static bool IsKLine(const Channel& ch) {
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    return p && p->family == Family::KLine;
}

int32_t FiveBaudInit(Channel& ch, const SBYTE_ARRAY* in, SBYTE_ARRAY* out) {
    if (!IsKLine(ch)) return Fail(ERR_INVALID_IOCTL_ID, "FIVE_BAUD_INIT is for ISO 9141 and ISO 14230 channels");
    if (!in || !out || !in->BytePtr || !out->BytePtr)
        return Fail(ERR_NULL_PARAMETER, "FIVE_BAUD_INIT needs input and output byte arrays");
    if (in->NumOfBytes != 1) return Fail(ERR_INVALID_MSG, "FIVE_BAUD_INIT takes exactly one address byte");
    if (ch.bus == kNoBus) return Fail(ERR_PIN_INVALID, "Set J1962_PINS before the initialisation");
    if (out->NumOfBytes < 2) return Fail(ERR_INVALID_MSG, "The output array must hold the two key bytes");
    Vehicle& v = V();
    if (in->BytePtr[0] != v.klineAddress) return Fail(ERR_FAILED, "No node answered the five-baud address");
    out->BytePtr[0] = uint8_t(v.klineKey1);
    out->BytePtr[1] = uint8_t(v.klineKey2);
    out->NumOfBytes = 2;
    return STATUS_NOERROR;
}

// The node's answer to a StartCommunication request (service 0x81), with its
// checksum; empty when the request is not one.
static std::vector<uint8_t> StartCommunicationAnswer(const std::vector<uint8_t>& wire) {
    if (wire.size() < 3 || Sum(wire, wire.size() - 1) != wire.back()) return {};
    uint8_t format = wire[0];
    bool addressed = (format & 0x80) != 0;
    size_t service = addressed ? 3 : 1;
    if ((format & 0x3F) == 0) ++service;  // a separate length byte
    if (wire.size() < service + 2 || wire[service] != 0x81) return {};
    std::vector<uint8_t> answer;
    if (addressed)
        answer = {0x83, wire[2], 0x10, 0xC1, 0xEF, 0x8F};
    else
        answer = {0x03, 0xC1, 0xEF, 0x8F};
    answer.push_back(Sum(answer, answer.size()));
    return answer;
}

int32_t FastInit(Channel& ch, const PASSTHRU_MSG* in, PASSTHRU_MSG* out) {
    if (ch.protocolId != ISO14230 && ch.protocolId != ISO14230_PS)
        return Fail(ERR_INVALID_IOCTL_ID, "FAST_INIT is for ISO 14230 channels");
    if (!in) return Fail(ERR_NULL_PARAMETER, "FAST_INIT needs the request message");
    if (in->ProtocolID != ch.protocolId) return Fail(ERR_MSG_PROTOCOL_ID, "Request message of another protocol");
    if (in->DataSize == 0 || in->DataSize >= PASSTHRU_MSG_DATA_SIZE)
        return Fail(ERR_INVALID_MSG, "Request message size not valid");
    if (ch.bus == kNoBus) return Fail(ERR_PIN_INVALID, "Set J1962_PINS before the initialisation");
    BusFrame request;
    request.bus = ch.bus;
    request.sender = ch.id;
    request.bytes = SerialWireBytes(ch, std::vector<uint8_t>(in->Data, in->Data + in->DataSize));
    std::vector<uint8_t> answer = StartCommunicationAnswer(request.bytes);
    Transmit(request);
    if (answer.empty()) return Fail(ERR_FAILED, "No node answered the fast initialisation");
    BusFrame reply;
    reply.bus = ch.bus;
    reply.sender = QSIM_SENDER_KLINE_ECU;
    reply.exclude = ch.id;  // the answer goes to the initialising channel's output
    reply.bytes = answer;
    uint64_t when = Transmit(reply);
    if (out) {
        out->ProtocolID = ch.protocolId;
        out->RxStatus = 0;
        out->TxFlags = 0;
        out->Timestamp = Timestamp(when);
        out->DataSize = uint32_t(answer.size());
        out->ExtraDataIndex = AdapterChecksum(ch, Family::KLine) ? out->DataSize - 1 : out->DataSize;
        std::copy(answer.begin(), answer.end(), out->Data);
    }
    return STATUS_NOERROR;
}

}  // namespace qsim
