#include "live_view.h"

#include <algorithm>
#include <cstdio>

#include "j1587.h"
#include "trace_j1939.h"

namespace {

constexpr const char* kHomeAndClear = "\x1b[H\x1b[2J";
constexpr size_t kLiveBytes = 8;

constexpr size_t kSerialHeaderBytes = 3;

// The serial line's first bytes (J1708: the MID), most significant first.
uint32_t SerialHeader(const BusMessage& m) {
    size_t bytes = m.layout == RxLayout::J1708 ? 1 : kSerialHeaderBytes;
    uint32_t header = 0;
    for (size_t i = 0; i < bytes && i < m.size; ++i) header = (header << 8) | m.data[i];
    return header;
}

bool IsSerial(RxLayout layout) {
    return layout != RxLayout::J1939 && layout != RxLayout::Can && layout != RxLayout::Iso15765;
}

uint64_t KeyOf(const BusMessage& m) {
    if (m.j1939) return (1ull << 40) | (uint64_t(m.pgn) << 8) | m.source;
    if (IsSerial(m.layout))
        return (2ull << 40) | (uint64_t(std::min(m.size, kSerialHeaderBytes)) << 32) | SerialHeader(m);
    return (uint64_t(m.extended) << 32) | m.canId;
}

std::string HeaderText(const LiveEntry& e) {
    char head[32];
    if (e.layout == RxLayout::J1708) {
        std::snprintf(head, sizeof head, "  MID %02X", e.data.empty() ? 0u : unsigned(e.data[0]));
        return head;
    }
    std::snprintf(head, sizeof head, "%8s",
                  HexBytes(e.data.data(), std::min(e.data.size(), kSerialHeaderBytes), kSerialHeaderBytes).c_str());
    return head;
}

const char* TableHead(RxLayout layout) {
    if (layout == RxLayout::J1939) return "PGN  name   SA     count      rate  data\n";
    if (layout == RxLayout::J1708) return "     MID     count      rate  data\n";
    if (IsSerial(layout)) return "  header     count      rate  data\n";
    return "      id     count      rate  data\n";
}

std::string RateText(const LiveEntry& e, uint64_t nowUs) {
    double rate = RateOf(e, nowUs);
    if (rate < 0) return "        -";
    char text[32];
    std::snprintf(text, sizeof text, "%7.1f/s", rate);
    return text;
}

std::string EntryLine(const LiveEntry& e, uint64_t nowUs) {
    char head[80];
    if (e.j1939)
        std::snprintf(head, sizeof head, "%04X %-6s %02X", e.pgn, PgnName(e.pgn), e.source);
    else if (IsSerial(e.layout))
        std::snprintf(head, sizeof head, "%s", HeaderText(e).c_str());
    else
        std::snprintf(head, sizeof head, e.extended ? "%08X" : "%8X", e.canId);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "  %8lu  ", static_cast<unsigned long>(e.count));
    char size[16];
    std::snprintf(size, sizeof size, "  [%u] ", unsigned(e.data.size()));
    std::string line =
        std::string(head) + numbers + RateText(e, nowUs) + size + HexBytes(e.data.data(), e.data.size(), kLiveBytes);
    if (e.transport == Transport::Bam)
        line += "  (BAM)";
    else if (e.transport == Transport::RtsCts)
        line += "  (RTS/CTS)";
    return line + "\n";
}

std::string ParameterLine(const LiveParameter& p) {
    char head[64];
    std::snprintf(head, sizeof head, "%5u %-20s %02X  ", unsigned(p.reading.definition->spn),
                  p.reading.definition->name, p.source);
    return head + SpnValueText(p.reading) + "\n";
}

}  // namespace

double RateOf(const LiveEntry& e, uint64_t nowUs) {
    uint64_t watched = nowUs > e.firstUs ? nowUs - e.firstUs : 0;
    if (watched < kRateMinimumUs) return -1.0;
    uint64_t span = watched < kRateWindowUs ? watched : kRateWindowUs;
    uint64_t from = nowUs - span;
    size_t arrivals = 0;
    for (uint64_t t : e.recentUs)
        arrivals += t > from ? 1 : 0;  // n periods end in the span, the first arrival starts them
    return double(arrivals) * 1e6 / double(span);
}

void LiveView::Update(const BusMessage& m) {
    LiveEntry& e = entries_[KeyOf(m)];
    if (e.count == 0) {
        e.layout = m.layout;
        e.j1939 = m.j1939;
        e.pgn = m.pgn;
        e.source = m.source;
        e.extended = m.extended;
        e.canId = m.canId;
        e.firstUs = m.timeUs;
    }
    ++e.count;
    e.lastUs = m.timeUs;
    e.recentUs.push_back(m.timeUs);
    while (e.recentUs.front() + kRateWindowUs < m.timeUs) e.recentUs.pop_front();
    if (m.timeUs > latestUs_) latestUs_ = m.timeUs;
    e.transport = m.transport;
    e.data.assign(m.data, m.data + m.size);
    if (m.layout == RxLayout::J1708 && m.size > 0)
        for (const J1587Parameter& p : ReadJ1587Parameters(m.data + 1, m.size - 1))
            j1587_[(uint32_t(m.data[0]) << 16) | p.pid] = J1587ParameterText(p);
    if (!m.j1939) return;
    for (const SpnReading& r : ReadSpns(m.pgn, m.data, m.size))
        parameters_[(uint64_t(r.definition->spn) << 8) | m.source] = {m.source, r};
}

std::string LiveView::Render(bool ansi) const {
    std::string out = ansi ? kHomeAndClear : "";
    out += TableHead(entries_.empty() ? RxLayout::J1939 : entries_.begin()->second.layout);
    for (const auto& [key, e] : entries_) out += EntryLine(e, latestUs_);
    if (!parameters_.empty()) out += "\n  SPN parameter            SA  value\n";
    for (const auto& [key, p] : parameters_) out += ParameterLine(p);
    if (!j1587_.empty()) out += "\n     MID  parameter\n";
    for (const auto& [key, text] : j1587_) {
        char mid[16];
        std::snprintf(mid, sizeof mid, "  MID %02X  ", unsigned(key >> 16));
        out += mid + text + "\n";
    }
    return out;
}
