// Which ports QuarlexSetup registers for QuarlexSerial.
#include "setup/serial_registration.h"

#include <cstddef>

namespace setup {
namespace {

// "\\.\COM255" and a host name with its TCP port fit with room to spare.
constexpr size_t kMaxSerialPortLength = 64;

bool IsPortCharacter(char c) {
    auto code = static_cast<unsigned char>(c);
    return code > ' ' && code <= '~' && code != '"';
}

}  // namespace

bool IsAcceptableSerialPort(std::string_view port) {
    if (port.empty() || port.size() > kMaxSerialPortLength) return false;
    for (char c : port) {
        if (!IsPortCharacter(c)) return false;
    }
    return true;
}

}  // namespace setup
