// The connection to an adapter: a serial device (a POSIX tty in raw mode, a
// Windows COM port) or a TCP connection. serial_link_posix.cpp and
// serial_link_win32.cpp implement it; the build picks one.
//
// One thread reads while others write; a link is closed only when neither
// runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "j2534/serial/serial_port_name.h"

namespace qsim {

struct SerialLink;

// The longest wait of one read for its first byte.
constexpr uint32_t kLinkPollMs = 20;
// The longest wait for a TCP connection to be made.
constexpr uint32_t kConnectBoundMs = 2000;
// TCP keep-alive: probes after this many idle seconds, this often, this many.
constexpr int kKeepAliveIdleS = 5;
constexpr int kKeepAliveIntervalS = 1;
constexpr int kKeepAliveProbes = 3;
// What a read or write returns when the port is gone: the adapter was
// unplugged, the TCP peer closed or reset the connection.
constexpr long kLinkGone = -1;

// Opens the port: a serial device at port.baud, 8 data bits, no parity, one
// stop bit, no flow control, raw; or a TCP connection within
// kConnectBoundMs. nullptr with *why set ("QuarlexSerial: cannot open ...").
SerialLink* OpenSerialLink(const PortName& port, std::string* why);

// Reads what has arrived, waiting up to kLinkPollMs for it: the byte count,
// 0 when nothing came, or kLinkGone.
long ReadSerialLink(SerialLink* link, char* buffer, size_t size);

// Writes the bytes, waiting up to boundMs for room on the link: the count
// written (fewer when the time ran out), or kLinkGone.
long WriteSerialLink(SerialLink* link, const char* data, size_t size, uint32_t boundMs);

void CloseSerialLink(SerialLink* link);

}  // namespace qsim
