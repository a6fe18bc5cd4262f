// QuarlexCan's backend: the two CAN pairs of the front end are SocketCAN
// interfaces; the other buses do not exist.
#include <cerrno>
#include <mutex>

#include "j2534/backend.h"
#include "j2534/socketcan/can_config.h"
#include "j2534/socketcan/can_netlink.h"
#include "j2534/socketcan/can_port.h"
#include "j2534/socketcan/can_refusal.h"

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

// The interface's own bit rate; 0 for one without bit timing (vcan), or one
// that cannot be asked.
uint32_t BusBitRate(uint32_t bus) {
    CanPort* port = PortOfBus(bus);
    LinkFacts facts;
    if (port == nullptr || !QueryLink(port->iface, &facts)) return 0;
    return facts.bitRate;
}

// The rate of an interface is the system's to set (it must be down for it,
// it needs CAP_NET_ADMIN, and other processes share the interface): a
// channel at another rate is refused with the command that changes it.
int32_t CheckRate(const CanPort& port, uint32_t bus, uint32_t rate) {
    uint32_t actual = BusBitRate(bus);
    if (actual == 0 || rate == 0 || actual == rate) return STATUS_NOERROR;
    RefusalInfo refusal = RefusalOfRate(port.iface, actual, rate);
    return Fail(refusal.status, refusal.text.c_str());
}

int32_t PrepareBus(uint32_t bus, uint32_t protocolId, uint32_t rate) {
    if (bus == kNoBus && (IsCanProtocol(protocolId) || IsIsoTpProtocol(protocolId)))
        return STATUS_NOERROR;  // pins chosen later
    CanPort* port = PortOfBus(bus);
    if (port == nullptr) return Fail(ERR_NOT_SUPPORTED, "QuarlexCan carries CAN and ISO 15765 only");
    if (OpenCanPort(*port) != STATUS_NOERROR) return Fail(port->lastStatus, port->lastText.c_str());
    if (port->fd < 0) {  // removed under an open port; its reader waits for it to be back
        RefusalInfo gone = RefusalOfSend(ENODEV, false, port->iface);
        return Fail(gone.status, gone.text.c_str());
    }
    return CheckRate(*port, bus, rate);
}

int32_t Outgoing(const BusFrame& frame) {
    if (frame.sender == kSenderCanInterface) return STATUS_NOERROR;
    CanPort* port = PortOfBus(frame.bus);
    if (port == nullptr) return STATUS_NOERROR;
    if (OpenCanPort(*port) != STATUS_NOERROR) return Fail(port->lastStatus, port->lastText.c_str());
    return WriteCanPort(*port, frame);
}

constexpr BusBackend kSocketCanBackend = {Configure, PrepareBus, BusBitRate, Outgoing,    false,
                                          nullptr,   nullptr,    nullptr,    "QuarlexCan"};

}  // namespace

const BusBackend& Backend() { return kSocketCanBackend; }

}  // namespace qsim
