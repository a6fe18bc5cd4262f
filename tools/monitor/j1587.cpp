#include "j1587.h"

#include <cstdio>

namespace {

constexpr uint16_t kLastOneBytePid = 127, kLastTwoBytePid = 191, kLastCountedPid = 253;
constexpr uint16_t kPidProprietary = 254, kPidNextPage = 255, kPageSize = 256;

// Single-value parameters, scaled as SAE J1587 defines them; a value whose
// bytes are all FF is not available.
struct J1587Definition {
    uint16_t pid;
    const char* name;
    double resolution;
    double offset;
    const char* unit;
    int decimals;
};

constexpr J1587Definition kPids[] = {
    {84, "road speed", 0.805, 0.0, "km/h", 1},
    {91, "accelerator pedal", 0.4, 0.0, "%", 1},
    {92, "engine load", 0.5, 0.0, "%", 1},
    {100, "oil pressure", 3.45, 0.0, "kPa", 1},
    {110, "coolant temperature", 1.0, 0.0, "degF", 0},
    {168, "battery potential", 0.05, 0.0, "V", 2},
    {190, "engine speed", 0.25, 0.0, "rpm", 2},
};

const J1587Definition* FindPid(uint16_t pid) {
    for (const J1587Definition& d : kPids)
        if (d.pid == pid) return &d;
    return nullptr;
}

// The data length of a PID of either page, -1 for one with a length byte.
int DataLength(uint16_t pid) {
    uint16_t p = pid % kPageSize;
    return p <= kLastOneBytePid ? 1 : p <= kLastTwoBytePid ? 2 : -1;
}

std::string Hex(const std::vector<uint8_t>& data) {
    std::string text;
    char b[4];
    for (uint8_t v : data) {
        std::snprintf(b, sizeof b, " %02X", v);
        text += b;
    }
    return text;
}

}  // namespace

std::vector<J1587Parameter> ReadJ1587Parameters(const uint8_t* data, size_t size) {
    std::vector<J1587Parameter> parameters;
    uint16_t page = 0;
    for (size_t i = 0; i < size;) {
        uint16_t pid = uint16_t(page + data[i++]);
        if (pid % kPageSize == kPidNextPage) {
            page = kPageSize;
            continue;
        }
        J1587Parameter p;
        p.pid = pid;
        page = 0;
        size_t length = size - i;  // PID 254: the rest
        if (pid != kPidProprietary) {
            int fixed = DataLength(pid);
            if (fixed < 0 && i == size)
                length = 1;  // the length byte itself is missing
            else
                length = fixed > 0 ? size_t(fixed) : data[i++];
        }
        p.truncated = i + length > size;
        size_t end = p.truncated ? size : i + length;
        p.data.assign(data + i, data + end);
        parameters.push_back(p);
        i = end;
    }
    return parameters;
}

std::string J1587ParameterText(const J1587Parameter& p) {
    char head[32];
    std::snprintf(head, sizeof head, "PID %02X", unsigned(p.pid));
    const J1587Definition* d = FindPid(p.pid);
    if (p.truncated) return head + Hex(p.data) + " (cut short)";
    if (d == nullptr || p.data.size() > 2) return head + Hex(p.data);
    uint32_t raw = 0, ones = 0;
    for (size_t i = 0; i < p.data.size(); ++i) {
        raw |= uint32_t(p.data[i]) << (8 * i);  // least significant byte first
        ones |= 0xFFu << (8 * i);
    }
    std::string text = std::string(head) + " " + d->name + " ";
    if (raw == ones) return text + "not available";
    char value[48];
    std::snprintf(value, sizeof value, "%.*f %s", d->decimals, raw * d->resolution + d->offset, d->unit);
    return text + value;
}

std::string J1587Text(const uint8_t* data, size_t size) {
    std::string text;
    for (const J1587Parameter& p : ReadJ1587Parameters(data, size))
        text += (text.empty() ? "" : ", ") + J1587ParameterText(p);
    return text;
}
