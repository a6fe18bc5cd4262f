// The buses of the vehicle: what a frame on a bus reaches.
#include "j2534/backend.h"
#include "j2534/sim_core.h"

namespace qsim {

bool IsCanBus(uint32_t bus) { return bus == QSIM_BUS_CAN1 || bus == QSIM_BUS_CAN2; }

BusFrame CanFrame(uint32_t bus, uint32_t sender, const uint8_t* data, size_t size, uint32_t flags) {
    BusFrame f;
    f.bus = bus;
    f.sender = sender;
    f.flags = flags & (CAN_29BIT_ID | QSIM_FRAME_RTR);
    f.bytes.assign(data, data + size);
    f.dlc = size >= 4 ? uint32_t(size - 4) : 0;
    return f;
}

uint32_t CanId(const BusFrame& frame) {
    const auto& b = frame.bytes;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// The CAN bit rate a channel sends at; frames of other senders have none.
static uint32_t SenderRate(const BusFrame& frame) {
    const Channel* ch = FindChannel(frame.sender);
    return ch ? ch->Get(DATA_RATE) : 0;
}

namespace {

// Everything a frame on a bus reaches inside the process.
uint64_t PutOnBus(const BusFrame& frame) {
    Vehicle& v = V();
    BusState& bus = v.buses[frame.bus];
    bus.log.push_back(frame);
    if (bus.log.size() > kBusLogLimit) bus.log.pop_front();
    if (bus.recorder.file) RecordFrame(bus.recorder, frame);
    if (bus.bridge) BridgeSee(bus.bridge, frame);
    // Nodes at another bit rate do not understand the frame.
    uint32_t rate = IsCanBus(frame.bus) ? SenderRate(frame) : 0;
    for (auto& [id, ch] : v.channels) {
        if (ch.bus != frame.bus || id == frame.sender || id == frame.exclude) continue;
        if (rate != 0 && ch.Get(DATA_RATE) != rate) continue;
        DeliverToChannel(ch, frame);
    }
    NodesSee(frame);
    v.changed.notify_all();
    return frame.timeUs;
}

}  // namespace

uint64_t Transmit(BusFrame frame) {
    // A frame from outside may carry its own (kernel) reception time.
    if (frame.timeUs == 0) frame.timeUs = NowUs();
    Backend().Outgoing(frame);  // nobody waits for others' frames: a refusal only loses this one
    return PutOnBus(frame);
}

int32_t TransmitFromChannel(BusFrame frame, uint64_t* when) {
    frame.timeUs = NowUs();
    if (int32_t status = Backend().Outgoing(frame)) return status;
    *when = PutOnBus(frame);
    return STATUS_NOERROR;
}

}  // namespace qsim
