#include "live_view.h"

#include <cstdio>

#include "trace_j1939.h"

namespace {

constexpr const char* kHomeAndClear = "\x1b[H\x1b[2J";
constexpr size_t kLiveBytes = 8;

uint64_t KeyOf(const BusMessage& m) {
    if (m.j1939) return (1ull << 40) | (uint64_t(m.pgn) << 8) | m.source;
    return (uint64_t(m.extended) << 32) | m.canId;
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
    if (!m.j1939) return;
    for (const SpnReading& r : ReadSpns(m.pgn, m.data, m.size))
        parameters_[(uint64_t(r.definition->spn) << 8) | m.source] = {m.source, r};
}

std::string LiveView::Render(bool ansi) const {
    std::string out = ansi ? kHomeAndClear : "";
    bool j1939 = !entries_.empty() && entries_.begin()->second.j1939;
    out += j1939 ? "PGN  name   SA     count      rate  data\n" : "      id     count      rate  data\n";
    for (const auto& [key, e] : entries_) out += EntryLine(e, latestUs_);
    if (!parameters_.empty()) out += "\n  SPN parameter            SA  value\n";
    for (const auto& [key, p] : parameters_) out += ParameterLine(p);
    return out;
}
