#include "trace_can.h"

#include <cstdio>

#include "trace_j1939.h"

namespace {

constexpr size_t kCanFrameBytes = 8;
constexpr size_t kIso15765TraceBytes = 24;

std::string Iso15765Marks(const BusMessage& m) {
    std::string marks;
    if (m.extendedAddress >= 0) {
        char a[16];
        std::snprintf(a, sizeof a, "  address %02X", unsigned(m.extendedAddress));
        marks += a;
    }
    if (m.indication == Iso15765Indication::FirstFrame) marks += "  (first frame received)";
    if (m.indication == Iso15765Indication::TransmitDone) marks += "  (transmission done)";
    return marks;
}

}  // namespace

std::string FormatCanLine(const BusMessage& m, uint64_t startUs) {
    uint64_t t = m.timeUs >= startUs ? m.timeUs - startUs : 0;
    char head[64];
    std::snprintf(head, sizeof head, m.extended ? "  %08X  [%u]  " : "  %8X  [%u]  ", unsigned(m.canId),
                  unsigned(m.size));
    bool iso = m.layout == RxLayout::Iso15765;
    std::string line = SecondsText(t) + head + HexBytes(m.data, m.size, iso ? kIso15765TraceBytes : kCanFrameBytes);
    return line + (iso ? Iso15765Marks(m) : "") + "\n";
}
