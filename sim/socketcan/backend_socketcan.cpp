// QuarlexCan's backend: the two CAN pairs of the front end are SocketCAN
// interfaces; the other buses do not exist.
#include <mutex>

#include "sim/backend.h"
#include "sim/socketcan/can_config.h"
#include "sim/socketcan/can_port.h"

namespace qsim {

namespace {

// Never destroyed, like the vehicle: reader threads may run while the
// process exits.
CanPort* Ports() {
    static CanPort* ports = new CanPort[2];
    return ports;
}

CanPort* PortOfBus(uint32_t bus) {
    if (bus == QSIM_BUS_CAN1) return &Ports()[0];
    if (bus == QSIM_BUS_CAN2) return &Ports()[1];
    return nullptr;
}

void Configure() {
    CanInterfaces names = ReadCanInterfaces();
    CanPort* ports = Ports();
    ports[0].bus = QSIM_BUS_CAN1;
    ports[1].bus = QSIM_BUS_CAN2;
    // A reset may name other interfaces: the ports start afresh.
    for (int i = 0; i < 2; ++i) CloseCanPort(ports[i]);
    ports[0].iface = names.first;
    ports[1].iface = names.second;
    // Opened now so that a channel can listen at once; a failure is reported
    // by the first PassThruConnect on that pair.
    OpenCanPort(ports[0]);
    OpenCanPort(ports[1]);
}

int32_t PrepareBus(uint32_t bus, uint32_t protocolId) {
    if (bus == kNoBus && (IsCanProtocol(protocolId) || IsIsoTpProtocol(protocolId))) return STATUS_NOERROR;  // pins chosen later
    CanPort* port = PortOfBus(bus);
    if (port == nullptr) return Fail(ERR_NOT_SUPPORTED, "QuarlexCan carries CAN and ISO 15765 only");
    if (OpenCanPort(*port) != STATUS_NOERROR) return Fail(port->lastStatus, port->lastText.c_str());
    return STATUS_NOERROR;
}

void Outgoing(const BusFrame& frame) {
    if (frame.sender == kSenderCanInterface) return;
    if (CanPort* port = PortOfBus(frame.bus)) {
        if (port->fd < 0) OpenCanPort(*port);
        WriteCanPort(*port, frame);
    }
}

constexpr BusBackend kSocketCanBackend = {Configure, PrepareBus, Outgoing, false};

} // namespace

const BusBackend& Backend() { return kSocketCanBackend; }

} // namespace qsim
