// What a channel makes of a frame that reached its bus.
#include "j2534/frontend/checksums.h"
#include "j2534/frontend/protocols.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

// CAN channels receive the identifier sizes their connect flags select.
bool IdSizeAccepted(const Channel& ch, const BusFrame& frame) {
    if (ch.flags & CAN_ID_BOTH) return true;
    return (frame.flags & CAN_29BIT_ID) == (ch.flags & CAN_29BIT_ID);
}

void DeliverRawCan(Channel& ch, const BusFrame& frame, uint32_t protocolId) {
    if (!Admitted(ch, frame.bytes)) return;
    RxMessage m;
    m.protocolId = protocolId;
    m.rxStatus = frame.flags & CAN_29BIT_ID;
    m.timestamp = Timestamp(frame.timeUs);
    m.data = frame.bytes;
    m.extraDataIndex = uint32_t(m.data.size());
    PushRx(ch, std::move(m));
}

void DeliverSerial(Channel& ch, const BusFrame& frame) {
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    if (frame.bytes.empty()) return;
    RxMessage m;
    m.protocolId = ch.protocolId;
    m.timestamp = Timestamp(frame.timeUs);
    m.data = frame.bytes;
    m.extraDataIndex = uint32_t(m.data.size());
    if (AdapterChecksum(ch, p->family)) {
        // The checksum is checked and handed on as extra data.
        size_t n = m.data.size() - 1;
        if (m.data.size() < 2 || CheckValue(p->family, m.data, n) != m.data[n]) return;
        m.extraDataIndex = uint32_t(m.data.size() - 1);
    }
    if (!Admitted(ch, m.data)) return;
    PushRx(ch, std::move(m));
}

}  // namespace

void DeliverToChannel(Channel& ch, const BusFrame& frame) {
    if (IsCanBus(frame.bus)) {
        if ((frame.flags & QSIM_FRAME_RTR) || !IdSizeAccepted(ch, frame)) return;  // J2534 has no remote frames
        if (IsCanProtocol(ch.protocolId)) {
            DeliverRawCan(ch, frame, ch.protocolId);
            return;
        }
        uint32_t mixed = ch.Get(CAN_MIXED_FORMAT);
        if (const Filter* f = FindFlowFilterForRx(ch, frame)) {
            Filter copy = *f;
            IsoTpReceive(ch, copy, frame);
            if (mixed == 2) DeliverRawCan(ch, frame, RawCanProtocolOf(ch.protocolId));
        } else if (mixed != 0) {
            DeliverRawCan(ch, frame, RawCanProtocolOf(ch.protocolId));
        }
        return;
    }
    DeliverSerial(ch, frame);
}

}  // namespace qsim
