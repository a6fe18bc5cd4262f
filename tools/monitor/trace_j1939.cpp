#include "trace_j1939.h"

#include <cstdarg>
#include <cstdio>

#include "quarlex_j1939.h"
#include "spn_table.h"

namespace {

constexpr uint32_t kPgnDm1 = 0xFECA;
constexpr uint32_t kPgnVehicleId = 0xFEEC;
constexpr uint32_t kPgnComponentId = 0xFEEB;
constexpr uint32_t kPgnSoftwareId = 0xFEDA;
constexpr size_t kTraceBytes = 24;
constexpr char kVinDelimiter = '*';  // ends the VIN (and each field of other identification texts)

struct PgnNameEntry {
    uint32_t pgn;
    const char* name;
};

constexpr PgnNameEntry kPgnNames[] = {
    {J1939_PGN_ACKNOWLEDGMENT, "ACKM"},
    {J1939_PGN_REQUEST, "RQST"},
    {J1939_PGN_TP_DT, "TP.DT"},
    {J1939_PGN_TP_CM, "TP.CM"},
    {J1939_PGN_ADDRESS_CLAIMED, "AC"},
    {0xF001, "EBC1"},
    {0xF002, "ETC1"},
    {0xF003, "EEC2"},
    {0xF004, "EEC1"},
    {0xF005, "ETC2"},
    {0xFEBF, "EBC2"},
    {0xFEC1, "VDHR"},
    {0xFECA, "DM1"},
    {0xFECB, "DM2"},
    {0xFEDA, "SOFT"},
    {0xFEE5, "HOURS"},
    {0xFEE6, "TD"},
    {0xFEE9, "LFC"},
    {0xFEEB, "CI"},
    {0xFEEC, "VI"},
    {0xFEEE, "ET1"},
    {0xFEEF, "EFL/P1"},
    {0xFEF1, "CCVS"},
    {0xFEF2, "LFE"},
    {0xFEF5, "AMB"},
    {0xFEF6, "IC1"},
    {0xFEF7, "VEP1"},
    {0xFEFC, "DD"},
};

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string ClaimText(const BusMessage& m) {
    if (m.size < 8) return "";
    std::string name = NameText(m.data);
    if (m.source == J1939_NULL_ADDRESS) return "  cannot claim: NAME " + name;
    return Printf("  address claim: %02X NAME ", m.source) + name;
}

// Active trouble codes of a DM1: SPN, FMI and occurrence count of each.
std::string Dm1Text(const BusMessage& m) {
    std::string text = Printf("  lamps %02X", m.size > 0 ? m.data[0] : 0);
    for (size_t i = 2; i + 4 <= m.size; i += 4) {
        const uint8_t* d = m.data + i;
        uint32_t spn = d[0] | (uint32_t(d[1]) << 8) | (uint32_t(d[2] >> 5) << 16);
        if (spn == 0 && (d[2] & 0x1F) == 0) continue;  // "no active trouble codes"
        text += Printf(", SPN %u FMI %u OC %u", spn, d[2] & 0x1Fu, d[3] & 0x7Fu);
    }
    return text;
}

// An identification text: printable characters from a byte up to a delimiter
// (0: none) or the end.
std::string IdText(const BusMessage& m, const char* label, size_t from, char delimiter) {
    std::string text = std::string("  ") + label + " \"";
    for (size_t i = from; i < m.size && (delimiter == 0 || m.data[i] != uint8_t(delimiter)); ++i)
        text += (m.data[i] >= 0x20 && m.data[i] < 0x7F) ? char(m.data[i]) : '.';
    return text + "\"";
}

// The parameters of the table that the group carries: "  engine speed 700.1 rpm, ...".
std::string ParameterText(const BusMessage& m) {
    std::string text;
    for (const SpnReading& r : ReadSpns(m.pgn, m.data, m.size))
        text += (text.empty() ? "  " : ", ") + SpnReadingText(r);
    return text;
}

std::string Decoded(const BusMessage& m) {
    switch (m.pgn) {
        case J1939_PGN_ADDRESS_CLAIMED: return ClaimText(m);
        case kPgnDm1: return Dm1Text(m);
        case kPgnVehicleId: return IdText(m, "VIN", 0, kVinDelimiter);
        case kPgnComponentId: return IdText(m, "component", 0, 0);
        case kPgnSoftwareId: return IdText(m, "software", 1, 0);
        default: return ParameterText(m);
    }
}

const char* TransportMark(Transport t) {
    switch (t) {
        case Transport::Bam: return "  (BAM)";
        case Transport::RtsCts: return "  (RTS/CTS)";
        default: return "";
    }
}

}  // namespace

const char* PgnName(uint32_t pgn) {
    for (const PgnNameEntry& e : kPgnNames)
        if (e.pgn == pgn) return e.name;
    return "";
}

std::string HexBytes(const uint8_t* data, size_t size, size_t maxBytes) {
    std::string text;
    for (size_t i = 0; i < size && i < maxBytes; ++i) text += Printf(i == 0 ? "%02X" : " %02X", data[i]);
    if (size > maxBytes) text += " ...";
    return text;
}

std::string NameText(const uint8_t* data) {
    uint32_t high = 0, low = 0;
    for (int i = 7; i >= 4; --i) high = (high << 8) | data[i];
    for (int i = 3; i >= 0; --i) low = (low << 8) | data[i];
    return Printf("%08X%08X", unsigned(high), unsigned(low));
}

// Only 32-bit conversions: the system C library of older Windows knows neither
// %zu nor %llu.
std::string SecondsText(uint64_t us) {
    return Printf("%4lu.%06lu", static_cast<unsigned long>(us / 1000000), static_cast<unsigned long>(us % 1000000));
}

std::string FormatJ1939Line(const BusMessage& m, uint64_t startUs) {
    uint64_t t = m.timeUs >= startUs ? m.timeUs - startUs : 0;
    std::string line =
        SecondsText(t) + Printf("  %u  %04X %-6s %02X -> %02X  [%u] ", unsigned(m.priority), unsigned(m.pgn),
                                PgnName(m.pgn), m.source, m.destination, unsigned(m.size));
    line += HexBytes(m.data, m.size, kTraceBytes);
    line += TransportMark(m.transport);
    line += Decoded(m);
    return line + "\n";
}
