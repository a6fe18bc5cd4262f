// The port a PassThruOpen name or a registration gives: a serial device
// ("COM5", "\\.\COM12", "/dev/ttyACM0", each optionally "@baud" for the
// line's own rate) or a TCP connection ("host:port", "[::1]:port").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qsim {

// USB adapters ignore the line rate; adapters behind a real UART (CAN232)
// run at the rate set on them, given as "@57600".
constexpr uint32_t kDefaultLineBaud = 115200;

struct PortName {
    enum class Kind { Serial, Tcp };
    Kind kind = Kind::Serial;
    std::string path;  // Serial: the device as the system opens it; Tcp: the host
    uint16_t tcpPort = 0;
    uint32_t baud = kDefaultLineBaud;
    std::string text;  // as written, for messages
};

// Reads a name; false with *why ("... is not a port: ...") for one that names no port.
bool ParsePortName(std::string_view name, PortName* port, std::string* why);

// Whether two names reach the same port.
bool SamePort(const PortName& a, const PortName& b);

}  // namespace qsim
