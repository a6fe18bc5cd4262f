// A raw SocketCAN socket bound to one interface, joined to one bus of the
// front end: frames the front end puts on the bus go out on the interface,
// frames received on the interface are put on the bus with the kernel's
// reception time.
//
// The port lives through the interface's changes: while the interface is
// down the socket stays bound and writes are refused (ENETDOWN); when the
// interface is removed (an adapter unplugged) the reader closes the socket
// and opens a new one once an interface of that name is back.
#pragma once

#include <cstdint>
#include <string>

#include "j2534/sim_core.h"

namespace qsim {

// Sender tag of frames that came in from an interface.
constexpr uint32_t kSenderCanInterface = 0xFFFF00C0u;

struct CanPort {
    uint32_t bus = 0;
    std::string iface;
    bool open = false;  // opened, and its reader runs
    int fd = -1;        // the socket; -1 while closed or while the interface is gone
    // Advanced by every close; a reader thread of an older generation closes
    // its socket and ends (all guarded by the vehicle lock).
    uint32_t generation = 0;
    bool gone = false;       // a write found the interface removed; the reader reopens
    bool busOff = false;     // the controller reported bus-off, and no restart since
    bool stalled = false;    // a wait for room in the transmit queue ran out, and nothing was taken since
    int32_t lastStatus = 0;  // status of the last open, for PassThruConnect
    std::string lastText;
};

// Opens the port on its interface: 0 (also when it is open already), or a
// J2534 status with port.lastText set ("QuarlexCan: ..."). Vehicle lock held;
// starts the reader thread.
int32_t OpenCanPort(CanPort& port);
// Writes a front-end frame to the interface: 0, or the J2534 status of the
// kernel's refusal with the last-error text set. While the interface's
// transmit queue is full it waits for room, a bounded time (see
// can_queue_wait.h). Vehicle lock held; the reader meanwhile leaves received
// frames in the socket's receive buffer.
int32_t WriteCanPort(CanPort& port, const BusFrame& frame);
// Detaches the port from its socket: the reader ends and closes it within
// its poll period. Vehicle lock held.
void CloseCanPort(CanPort& port);

}  // namespace qsim
