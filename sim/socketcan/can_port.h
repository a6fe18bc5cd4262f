// A raw SocketCAN socket bound to one interface, joined to one bus of the
// front end: frames the front end puts on the bus go out on the interface,
// frames received on the interface are put on the bus with the kernel's
// reception time.
#pragma once

#include <cstdint>
#include <string>

#include "sim/sim_core.h"

namespace qsim {

// Sender tag of frames that came in from an interface.
constexpr uint32_t kSenderCanInterface = 0xFFFF00C0u;

struct CanPort {
    uint32_t bus = 0;
    std::string iface;
    int fd = -1;
    // Advanced by every close; a reader thread of an older generation closes
    // its socket and ends (all guarded by the vehicle lock).
    uint32_t generation = 0;
    int32_t lastStatus = 0;  // status of the last open or write, for PassThruConnect
    std::string lastText;
};

// Opens the port on its interface: 0, or a J2534 status with port.lastText
// set ("QuarlexCan: ..."). Vehicle lock held; starts the reader thread.
int32_t OpenCanPort(CanPort& port);
// Writes a front-end frame to the interface without blocking; false when the
// kernel refused it (port.lastText tells why).
bool WriteCanPort(CanPort& port, const BusFrame& frame);
// Detaches the port from its socket: the reader ends and closes it within
// its poll period. Vehicle lock held.
void CloseCanPort(CanPort& port);

} // namespace qsim
