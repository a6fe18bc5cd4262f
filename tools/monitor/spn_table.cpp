#include "spn_table.h"

#include <cstdio>

namespace {

constexpr uint32_t kPgnEtc1 = 0xF002, kPgnEec2 = 0xF003, kPgnEec1 = 0xF004, kPgnEtc2 = 0xF005;
constexpr uint32_t kPgnHours = 0xFEE5, kPgnEt1 = 0xFEEE, kPgnCcvs = 0xFEF1, kPgnLfe = 0xFEF2;

// Positions, scaling and units as SAE J1939-71 defines them.
constexpr SpnDefinition kSpns[] = {
    // spn  pgn       name                  byte bit bits resolution   offset   unit    decimals
    {513, kPgnEec1, "actual torque", 3, 1, 8, 1.0, -125.0, "%", 0},
    {190, kPgnEec1, "engine speed", 4, 1, 16, 0.125, 0.0, "rpm", 1},
    {91, kPgnEec2, "accelerator pedal", 2, 1, 8, 0.4, 0.0, "%", 1},
    {92, kPgnEec2, "engine load", 3, 1, 8, 1.0, 0.0, "%", 0},
    {191, kPgnEtc1, "output shaft speed", 2, 1, 16, 0.125, 0.0, "rpm", 1},
    {524, kPgnEtc2, "selected gear", 1, 1, 8, 1.0, -125.0, "", 0},
    {523, kPgnEtc2, "current gear", 4, 1, 8, 1.0, -125.0, "", 0},
    {84, kPgnCcvs, "vehicle speed", 2, 1, 16, 1.0 / 256.0, 0.0, "km/h", 1},
    {110, kPgnEt1, "coolant temperature", 1, 1, 8, 1.0, -40.0, "degC", 0},
    {174, kPgnEt1, "fuel temperature", 2, 1, 8, 1.0, -40.0, "degC", 0},
    {175, kPgnEt1, "oil temperature", 3, 1, 16, 0.03125, -273.0, "degC", 1},
    {183, kPgnLfe, "fuel rate", 1, 1, 16, 0.05, 0.0, "L/h", 2},
    {184, kPgnLfe, "fuel economy", 3, 1, 16, 1.0 / 512.0, 0.0, "km/L", 2},
    {247, kPgnHours, "engine hours", 1, 1, 32, 0.05, 0.0, "h", 2},
};

constexpr uint8_t kNotAvailableByte = 0xFF, kErrorByte = 0xFE, kFirstReservedByte = 0xFB;
constexpr int kExactDecimals = 9;  // every resolution of the table is exact in 9 decimals

uint32_t RawBits(const SpnDefinition& d, const uint8_t* data) {
    size_t first = size_t(d.startByte - 1);
    size_t shift = size_t(d.startBit - 1);
    size_t bytes = (shift + d.bits + 7) / 8;
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t(data[first + i]) << (8 * i);
    uint64_t mask = (1ull << d.bits) - 1;
    return uint32_t((v >> shift) & mask);
}

SpnState StateOf(const SpnDefinition& d, uint32_t raw) {
    if (d.bits % 8 == 0) {
        uint8_t top = uint8_t(raw >> (d.bits - 8));
        if (top == kNotAvailableByte) return SpnState::NotAvailable;
        if (top == kErrorByte) return SpnState::Error;
        return top >= kFirstReservedByte ? SpnState::Reserved : SpnState::Valid;
    }
    uint32_t ones = (1u << d.bits) - 1;
    if (raw == ones) return SpnState::NotAvailable;
    return raw == ones - 1 ? SpnState::Error : SpnState::Valid;
}

std::string Unit(const SpnDefinition& d) { return d.unit[0] == '\0' ? "" : std::string(" ") + d.unit; }

}  // namespace

std::span<const SpnDefinition> SpnDefinitions() { return kSpns; }

const SpnDefinition* FindSpn(uint32_t spn) {
    for (const SpnDefinition& d : kSpns)
        if (d.spn == spn) return &d;
    return nullptr;
}

bool ReadSpn(const SpnDefinition& d, const uint8_t* data, size_t size, SpnReading* out) {
    size_t lastByte = size_t(d.startByte - 1) + (size_t(d.startBit - 1) + d.bits + 7) / 8;
    if (size < lastByte) return false;
    out->definition = &d;
    out->raw = RawBits(d, data);
    out->state = StateOf(d, out->raw);
    out->value = double(out->raw) * d.resolution + d.offset;
    return true;
}

std::vector<SpnReading> ReadSpns(uint32_t pgn, const uint8_t* data, size_t size) {
    std::vector<SpnReading> readings;
    for (const SpnDefinition& d : kSpns) {
        SpnReading r;
        if (d.pgn == pgn && ReadSpn(d, data, size, &r)) readings.push_back(r);
    }
    return readings;
}

std::string SpnValueText(const SpnReading& r) {
    switch (r.state) {
        case SpnState::NotAvailable: return "not available";
        case SpnState::Error: return "error";
        case SpnState::Reserved: return "reserved";
        case SpnState::Valid: break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", int(r.definition->decimals), r.value);
    return text + Unit(*r.definition);
}

std::string SpnReadingText(const SpnReading& r) { return std::string(r.definition->name) + " " + SpnValueText(r); }

std::string SpnExactText(const SpnReading& r) {
    if (r.state != SpnState::Valid) return "";
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", kExactDecimals, r.value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}
