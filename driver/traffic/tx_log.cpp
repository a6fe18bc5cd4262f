// The debug dump of a message an application sends: a header text by
// protocol, then the first message bytes in hex.
#include <algorithm>
#include <cstdio>

#include "driver/diag/debug_log.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"

namespace {

constexpr int kLineSize = 320;
constexpr int kLongestLine = 248;  // no item is added once the line is this long
constexpr int kDumpEnd = 20;       // bytes from here on are not dumped

// The line being built; Add never writes past it.
struct Line {
    char text[kLineSize] = {};
    int length = 0;
    void Add(const char* format, auto... args) {
        int n = std::snprintf(text + length, sizeof text - length, format, args...);
        if (n > 0) length = std::min(length + n, kLineSize - 1);
    }
};

uint32_t BigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Each header writer returns the first byte to dump after its header, or -1
// when the message is shorter than the header (then nothing of it is read
// and the whole message is dumped without a header).
int J1708Header(Line& line, const uint8_t* m, int16_t size) {
    if (size < 2) return -1;
    line.Add("Priority: 0x%x, MID 0x%x, ", m[0], m[1]);
    return 2;
}

int J1939Header(Line& line, const uint8_t* m, int16_t size) {
    if (size < 6) return -1;
    line.Add("PGNLSB: 0x%x, PGN2 0x%x, PGNMSB 0x%x, Priority 0x%x, SourceAddr 0x%x, DestAddr 0x%x, ", m[0], m[1], m[2],
             m[3], m[4], m[5]);
    return 6;
}

int CanHeader(Line& line, const uint8_t* m, int16_t size) {
    if (size >= 1 && m[0] != kCanStandard) {
        if (size < 5) return -1;
        line.Add("29 Bit, Addr 0x%08x, ", BigEndian(m + 1, 4));
        return 5;
    }
    if (size < 3) return -1;
    line.Add("11 Bit, Addr 0x%04x, ", BigEndian(m + 1, 2));
    return 3;
}

// Byte 0 counts the header bytes that follow it; at most 4 are shown.
int Iso9141Header(Line& line, const uint8_t* m, int16_t size) {
    if (size < 1) return -1;
    int shown = m[0] < 4 ? m[0] : 4;
    if (size < 1 + shown) return -1;
    line.Add("Num Header: %d, ", shown);
    for (int i = 0; i < shown; ++i) line.Add("Header[%d] 0x%x, ", i, m[1 + i]);
    return 1 + shown;
}

int Iso15765Header(Line& line, const uint8_t* m, int16_t size) {
    if (size < 1) return -1;
    uint8_t type = m[0];
    if (type > kIso29Extended) return 6;
    bool extendedAddress = type == kIso11Extended || type == kIso29Extended;
    if (size < (extendedAddress ? 6 : 5)) return -1;
    bool id29 = type == kIso29Normal || type == kIso29Extended;
    if (id29) {
        line.Add("29 Bit, Addr 0x%08x, ", BigEndian(m + 1, 4));
    } else {
        line.Add("11 Bit, Addr 0x%04x, ", BigEndian(m + 3, 2));
    }
    if (extendedAddress) line.Add("Ext 0x%02x, ", m[5]);
    return 6;
}

int Header(Line& line, const uint8_t* m, int16_t size, int32_t kind) {
    switch (FamilyOf(kind)) {
        case KindFamily::J1708: return J1708Header(line, m, size);
        case KindFamily::J1939: return J1939Header(line, m, size);
        case KindFamily::Can: return CanHeader(line, m, size);
        case KindFamily::Iso9141: return Iso9141Header(line, m, size);
        case KindFamily::Iso15765: return Iso15765Header(line, m, size);
        default: return 0;
    }
}

}  // namespace

void LogTxMessage(const uint8_t* message, int16_t size, int32_t kind) {
    if (GetDebugLevel() == 0) return;
    Line line;
    int first = Header(line, message, size, kind);
    if (first < 0) first = 0;
    for (int i = first; i < size && i < kDumpEnd && line.length < kLongestLine; ++i) line.Add("0x%x ", message[i]);
    DebugLog(1, "   %s", line.text);
}
