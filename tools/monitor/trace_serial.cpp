#include "trace_serial.h"

#include <cstdio>

#include "j1587.h"
#include "trace_can.h"
#include "trace_j1939.h"

namespace {

constexpr size_t kSerialTraceBytes = 24;

uint64_t Since(const BusMessage& m, uint64_t startUs) { return m.timeUs >= startUs ? m.timeUs - startUs : 0; }

}  // namespace

std::string FormatJ1708Line(const BusMessage& m, uint64_t startUs) {
    if (m.size == 0) return SecondsText(Since(m, startUs)) + "  [0]\n";
    const uint8_t* parameters = m.data + 1;  // after the MID
    size_t count = m.size - 1;
    char head[32];
    std::snprintf(head, sizeof head, "  MID %02X  [%u]  ", m.data[0], unsigned(count));
    std::string line = SecondsText(Since(m, startUs)) + head + HexBytes(parameters, count, kSerialTraceBytes);
    std::string values = J1587Text(parameters, count);
    return line + (values.empty() ? "" : "  " + values) + "\n";
}

std::string FormatSerialLine(const BusMessage& m, uint64_t startUs) {
    char head[48];
    if (m.layout == RxLayout::Kwp2000)
        std::snprintf(head, sizeof head, "  header form %u  [%u]  ", unsigned(m.headerForm), unsigned(m.size));
    else
        std::snprintf(head, sizeof head, "  [%u]  ", unsigned(m.size));
    return SecondsText(Since(m, startUs)) + head + HexBytes(m.data, m.size, kSerialTraceBytes) + "\n";
}

std::string FormatTraceLine(const BusMessage& m, uint64_t startUs) {
    switch (m.layout) {
        case RxLayout::J1939: return FormatJ1939Line(m, startUs);
        case RxLayout::Can:
        case RxLayout::Iso15765: return FormatCanLine(m, startUs);
        case RxLayout::J1708: return FormatJ1708Line(m, startUs);
        default: return FormatSerialLine(m, startUs);
    }
}
