#include "trace_can.h"

#include <cstdio>

#include "trace_j1939.h"

std::string FormatCanLine(const BusMessage& m, uint64_t startUs) {
    uint64_t t = m.timeUs >= startUs ? m.timeUs - startUs : 0;
    char head[64];
    std::snprintf(head, sizeof head, m.extended ? "%4llu.%06llu  %08X  [%zu]  " : "%4llu.%06llu  %8X  [%zu]  ",
                  static_cast<unsigned long long>(t / 1000000), static_cast<unsigned long long>(t % 1000000),
                  m.canId, m.size);
    return head + HexBytes(m.data, m.size, 8) + "\n";
}
