#include "trace_can.h"

#include <cstdio>

#include "trace_j1939.h"

std::string FormatCanLine(const BusMessage& m, uint64_t startUs) {
    uint64_t t = m.timeUs >= startUs ? m.timeUs - startUs : 0;
    char head[64];
    std::snprintf(head, sizeof head, m.extended ? "  %08X  [%u]  " : "  %8X  [%u]  ", unsigned(m.canId),
                  unsigned(m.size));
    return SecondsText(t) + head + HexBytes(m.data, m.size, 8) + "\n";
}
