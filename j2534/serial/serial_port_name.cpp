#include "j2534/serial/serial_port_name.h"

#include <cctype>

namespace qsim {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr uint32_t kMaxBaud = 4000000;
constexpr uint32_t kMaxTcpPort = 65535;

bool Digits(std::string_view s, uint32_t limit, uint32_t* value) {
    if (s.empty() || s.size() > 7) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v == 0 || v > limit) return false;
    *value = v;
    return true;
}

// "COM" and a number, in any letter case.
bool IsComName(std::string_view s) {
    if (s.size() < 4) return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != "COM"[i]) return false;
    uint32_t number = 0;
    return Digits(s.substr(3), 255, &number);
}

bool ParseTcp(std::string_view name, PortName* port, std::string* why) {
    size_t colon = name.rfind(':');
    std::string_view host = name.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    uint32_t number = 0;
    if (host.empty() || !Digits(name.substr(colon + 1), kMaxTcpPort, &number)) {
        *why = "QuarlexSerial: " + std::string(name) + " is not host:port (a TCP port of 1 to 65535)";
        return false;
    }
    port->kind = PortName::Kind::Tcp;
    port->path = std::string(host);
    port->tcpPort = uint16_t(number);
    return true;
}

}  // namespace

bool ParsePortName(std::string_view name, PortName* port, std::string* why) {
    *port = PortName{};
    port->text = std::string(name);
    size_t at = name.rfind('@');
    if (at != std::string_view::npos && name.find(':') == std::string_view::npos) {
        if (!Digits(name.substr(at + 1), kMaxBaud, &port->baud)) {
            *why = "QuarlexSerial: " + std::string(name) + ": the line rate after @ is not a number";
            return false;
        }
        name = name.substr(0, at);
    }
    if (IsComName(name)) {
        port->path = std::string(kDevicePrefix) + std::string(name);  // COM10 and above need the prefix
        return true;
    }
    if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix || (!name.empty() && name[0] == '/')) {
        if (name.size() > kDevicePrefix.size()) {
            port->path = std::string(name);
            return true;
        }
    } else if (name.find(':') != std::string_view::npos && name.find('/') == std::string_view::npos) {
        return ParseTcp(name, port, why);
    }
    *why = "QuarlexSerial: " + std::string(name) + " is not a port (COM5, /dev/ttyACM0, host:port)";
    return false;
}

bool SamePort(const PortName& a, const PortName& b) {
    auto lower = [](const std::string& s) {
        std::string out;
        for (char c : s) out += char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    if (a.kind != b.kind || a.tcpPort != b.tcpPort) return false;
    // Windows device names ignore letter case; POSIX paths do not.
    return a.path.rfind(std::string(kDevicePrefix), 0) == 0 ? lower(a.path) == lower(b.path) : a.path == b.path;
}

}  // namespace qsim
