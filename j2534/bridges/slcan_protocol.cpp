// The SLCAN (Lawicel) command set as CAN tools and the Linux slcan driver use it.
#include <cctype>
#include <cstdio>

#include "j2534/sim_core.h"
#include "j2534/bridges/slcan.h"

namespace qsim {

namespace {

const char kOk[] = "\r";
const char kError[] = "\a";
const uint32_t kBitrates[] = {10000, 20000, 50000, 100000, 125000, 250000, 500000, 800000, 1000000};

bool Hex(const std::string& s, size_t from, size_t count, uint32_t* value) {
    if (from + count > s.size()) return false;
    *value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
        char c = char(std::toupper(static_cast<unsigned char>(s[i])));
        *value = *value << 4 | uint32_t(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return true;
}

// t, T, r and R: parses the frame and puts it on the bus.
bool SendFrame(SlcanBridge& b, SlcanBridge::Client& c, const std::string& line) {
    bool extended = line[0] == 'T' || line[0] == 'R';
    bool remote = line[0] == 'r' || line[0] == 'R';
    size_t idDigits = extended ? 8 : 3;
    uint32_t id = 0, dlc = 0;
    if (!Hex(line, 1, idDigits, &id) || !Hex(line, 1 + idDigits, 1, &dlc) || dlc > 8) return false;
    if (id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
    size_t dataAt = 2 + idDigits;
    if (line.size() != dataAt + (remote ? 0 : 2 * dlc)) return false;
    std::vector<uint8_t> bytes{uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    for (uint32_t i = 0; !remote && i < dlc; ++i) {
        uint32_t byte = 0;
        if (!Hex(line, dataAt + 2 * i, 2, &byte)) return false;
        bytes.push_back(uint8_t(byte));
    }
    uint32_t flags = (extended ? CAN_29BIT_ID : 0) | (remote ? QSIM_FRAME_RTR : 0);
    BusFrame frame = CanFrame(b.bus, QSIM_SENDER_SLCAN, bytes.data(), bytes.size(), flags);
    frame.dlc = dlc;
    frame.exclude = c.tag;
    Transmit(std::move(frame));
    return true;
}

}  // namespace

std::string SlcanCommand(SlcanBridge& b, SlcanBridge::Client& c, const std::string& line) {
    switch (line[0]) {
        case 'S':
            if (c.open || line.size() != 2 || line[1] < '0' || line[1] > '8') return kError;
            c.bitrate = kBitrates[line[1] - '0'];
            return kOk;
        case 's': return c.open ? kError : kOk;
        case 'O':
        case 'L':
            if (c.open) return kError;
            c.open = true;
            c.listenOnly = line[0] == 'L';
            return kOk;
        case 'C':
            if (!c.open) return kError;
            c.open = false;
            return kOk;
        case 'V': return "V1013\r";
        case 'v': return "v1013\r";
        case 'N': return "NA123\r";
        case 'F': return c.open ? "F00\r" : kError;
        case 'Z':
            if (line.size() != 2 || (line[1] != '0' && line[1] != '1')) return kError;
            c.timestamps = line[1] == '1';
            return kOk;
        case 'M':
        case 'm': return kOk;  // acceptance code and mask: every frame is passed on
        case 't':
        case 'T':
        case 'r':
        case 'R':
            if (!c.open || c.listenOnly || !SendFrame(b, c, line)) return kError;
            return line[0] == 't' || line[0] == 'r' ? "z\r" : "Z\r";
        default: return kError;
    }
}

std::string SlcanFrameLine(const BusFrame& frame, bool timestamps) {
    bool extended = frame.flags & CAN_29BIT_ID, remote = frame.flags & QSIM_FRAME_RTR;
    char text[64];
    int n = extended ? std::snprintf(text, sizeof text, "%c%08X%u", remote ? 'R' : 'T', CanId(frame), frame.dlc)
                     : std::snprintf(text, sizeof text, "%c%03X%u", remote ? 'r' : 't', CanId(frame), frame.dlc);
    std::string line(text, size_t(n));
    for (size_t i = 4; !remote && i < frame.bytes.size(); ++i) {
        std::snprintf(text, sizeof text, "%02X", frame.bytes[i]);
        line += text;
    }
    if (timestamps) {
        std::snprintf(text, sizeof text, "%04X", unsigned(frame.timeUs / 1000u % 60000u));
        line += text;
    }
    return line + '\r';
}

}  // namespace qsim
