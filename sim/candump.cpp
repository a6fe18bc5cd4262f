// candump -l log files (the can-utils format): recording a bus, and the line format
// that replay reads.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/sim_core.h"

namespace qsim {

std::string FormatCandumpLine(const BusFrame& frame, uint64_t wallUs, const std::string& iface) {
    static const char hex[] = "0123456789ABCDEF";
    char head[64];
    std::snprintf(head, sizeof head, "(%" PRIu64 ".%06" PRIu64 ") ", wallUs / 1000000u, wallUs % 1000000u);
    std::string line = head + iface + ' ';
    char id[16];
    if (frame.flags & CAN_29BIT_ID)
        std::snprintf(id, sizeof id, "%08X#", CanId(frame) & 0x1FFFFFFFu);
    else
        std::snprintf(id, sizeof id, "%03X#", CanId(frame) & 0x7FFu);
    line += id;
    if (frame.flags & QSIM_FRAME_RTR) {
        line += 'R';
        if (frame.dlc > 0 && frame.dlc <= 8)
            line += hex[frame.dlc];
    } else {
        for (size_t i = 4; i < frame.bytes.size(); ++i) {
            line += hex[frame.bytes[i] >> 4];
            line += hex[frame.bytes[i] & 0x0F];
        }
    }
    return line + '\n';
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The frame part "123#DEADBEEF", "12345678#R", "123#R2"; false for CAN FD, error
// frames and anything malformed.
bool ParseFrame(const char* s, BusFrame* frame) {
    const char* hash = std::strchr(s, '#');
    if (!hash || (hash - s != 3 && hash - s != 8) || hash[1] == '#')
        return false;
    uint32_t id = 0;
    for (const char* p = s; p < hash; ++p) {
        int d = HexDigit(*p);
        if (d < 0)
            return false;
        id = id << 4 | uint32_t(d);
    }
    bool extended = hash - s == 8;
    if (extended && id > 0x1FFFFFFFu)
        return false; // error frames and other flags
    if (!extended && id > 0x7FFu)
        return false; // three digits, yet more than 11 bits: no such frame
    frame->flags = extended ? CAN_29BIT_ID : 0;
    frame->bytes = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    const char* p = hash + 1;
    if (*p == 'R' || *p == 'r') {
        frame->flags |= QSIM_FRAME_RTR;
        int d = HexDigit(p[1]);
        frame->dlc = d >= 0 && d <= 8 ? uint32_t(d) : 0;
        return true;
    }
    while (*p && *p != '_' && !std::isspace(static_cast<unsigned char>(*p))) {
        if (*p == '.') {
            ++p;
            continue;
        }
        int hi = HexDigit(p[0]), lo = p[1] ? HexDigit(p[1]) : -1;
        if (hi < 0 || lo < 0 || frame->bytes.size() >= 12)
            return false;
        frame->bytes.push_back(uint8_t(hi << 4 | lo));
        p += 2;
    }
    frame->dlc = uint32_t(frame->bytes.size() - 4);
    return true;
}

} // namespace

bool ParseCandumpLine(const std::string& line, uint64_t* wallUs, BusFrame* frame) {
    unsigned long long sec = 0, usec = 0;
    char iface[64], body[128];
    if (std::sscanf(line.c_str(), " (%llu.%llu) %63s %127s", &sec, &usec, iface, body) != 4)
        return false;
    *wallUs = uint64_t(sec) * 1000000u + uint64_t(usec);
    return ParseFrame(body, frame);
}

void RecordFrame(Recorder& rec, const BusFrame& frame) {
    std::string line = FormatCandumpLine(frame, WallTimeUs(frame.timeUs), rec.iface);
    std::fputs(line.c_str(), rec.file);
    std::fflush(rec.file);
}

void StopRecorder(Recorder& rec) {
    if (rec.file)
        std::fclose(rec.file);
    rec.file = nullptr;
}

} // namespace qsim
