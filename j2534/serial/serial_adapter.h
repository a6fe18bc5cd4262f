// One SLCAN adapter on its port, as QuarlexSerial's backend drives it.
//
// A session owns the link and two threads. The reader is the only one that
// reads the link: it cuts the stream into messages, hands answers to the
// calls that wait for them (in the order they were asked), keeps received
// frames in an inbox, asks the status flags now and then, and when the port
// is gone reopens it and sets the adapter up again. The deliverer takes the
// frames of the inbox onto the front end's bus under the vehicle lock. The
// reader never takes the vehicle lock, so a call that holds it may wait for
// an answer of the adapter.
//
// Which firmware dialect the adapter speaks is learnt when the session opens
// (see dialects.md): acknowledging dialects answer every command and frame,
// the silent one (CANable) answers only V.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "j2534/serial/serial_port_name.h"
#include "j2534/sim_core.h"

namespace qsim {

// Sender tag of frames that came in from the adapter.
constexpr uint32_t kSenderSerialAdapter = 0xFFFF00C1u;

enum class SerialDialect { Acknowledging, Silent };

// What the session counted since it opened.
struct SerialCounts {
    uint64_t frames = 0;         // frames received
    uint64_t noise = 0;          // malformed lines and text nobody asked for: skipped
    uint64_t overlong = 0;       // lines longer than any message: skipped
    uint64_t unexpected = 0;     // answers to nothing asked
    uint64_t refusedFrames = 0;  // frames the adapter answered with BEL
    uint64_t overruns = 0;       // status answers with an overrun flag
    uint64_t inboxDropped = 0;   // frames the host could not keep (reported as an overflow)
    uint64_t reopened = 0;       // times the port came back and was set up again
};

struct SerialSession;

// Opens the port and learns the dialect; nullptr with the last-error text
// set and *status the J2534 status on failure (the port does not open, or
// answers neither V nor F within the probe time).
std::shared_ptr<SerialSession> OpenSerialSession(const PortName& port, bool listenOnly, int32_t* status);
// Ends the session: the adapter's channel is closed, the threads end and
// the port is closed within a bounded time.
void CloseSerialSession(const std::shared_ptr<SerialSession>& session);

// The session the deliverer of a session puts frames on the bus for: the
// backend's current one (vehicle lock held).
SerialSession* CurrentSerialSession();
void SetCurrentSerialSession(std::shared_ptr<SerialSession> session);
// Takes the current session away; there is none after it.
std::shared_ptr<SerialSession> ReleaseCurrentSerialSession();

// Sets the bit rate and opens the adapter's CAN channel (listen-only when
// the session was opened so): 0, or a J2534 status with the last-error text.
int32_t StartSerialBus(SerialSession& session, uint32_t rate);
// The rate the adapter's channel is open at, 0 while it is closed.
uint32_t SerialBusRate(SerialSession& session);
// Sends one frame (4 identifier bytes, then data): 0, or a J2534 status with
// the last-error text. Waits a bounded time for room and for the adapter's
// answer.
int32_t SendSerialFrame(SerialSession& session, const BusFrame& frame);
// 0 while the port works, or ERR_DEVICE_NOT_CONNECTED with the text set.
int32_t SerialFault(SerialSession& session);

const PortName& SerialPortOf(const SerialSession& session);
std::string SerialFirmwareText(SerialSession& session);
SerialDialect SerialDialectOf(SerialSession& session);
SerialCounts SerialCountsOf(SerialSession& session);

}  // namespace qsim
