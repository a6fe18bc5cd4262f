#include "bench/table.h"

#include <algorithm>
#include <cstdio>

namespace bench {

std::string FormatSpread(const Spread& spread, const char* format) {
    if (spread.count == 0) return "no round completed";
    char median[64], q1[64], q3[64], line[256];
    std::snprintf(median, sizeof median, format, spread.median);
    std::snprintf(q1, sizeof q1, format, spread.q1);
    std::snprintf(q3, sizeof q3, format, spread.q3);
    std::snprintf(line, sizeof line, "%s (quartiles %s..%s, %d rounds)", median, q1, q3, spread.count);
    return line;
}

std::string FormatPairedTimes(const PairedResult& result, const char* nameA, const char* nameB) {
    char sides[160];
    std::snprintf(sides, sizeof sides, "; %s %.1f us, %s %.1f us", nameA, result.a.median * 1e6, nameB,
                  result.b.median * 1e6);
    std::string text = FormatSpread(result.ratio, "%.3g");
    return result.ratio.count > 0 ? text + sides : text;
}

TableRow NotAvailableRow(const std::string& row, const std::string& target, const std::string& needs) {
    return TableRow{row, "not available (needs " + needs + ")", target, Verdict::NotAvailable};
}

namespace {

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Met: return "met";
        case Verdict::Missed: return "missed";
        case Verdict::NotAvailable: return "-";
        case Verdict::Information: return "info";
    }
    return "-";
}

}  // namespace

void PrintTable(const std::vector<TableRow>& rows) {
    size_t w0 = 3, w1 = 8, w2 = 6;
    for (const TableRow& r : rows) {
        w0 = std::max(w0, r.row.size());
        w1 = std::max(w1, r.measured.size());
        w2 = std::max(w2, r.target.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const char* d) {
        std::printf("| %-*s | %-*s | %-*s | %-6s |\n", int(w0), a.c_str(), int(w1), b.c_str(), int(w2), c.c_str(), d);
    };
    line("Row", "Measured", "Target", "Result");
    std::printf("|%s|%s|%s|--------|\n", std::string(w0 + 2, '-').c_str(), std::string(w1 + 2, '-').c_str(),
                std::string(w2 + 2, '-').c_str());
    for (const TableRow& r : rows) line(r.row, r.measured, r.target, VerdictText(r.verdict));
    std::fflush(stdout);
}

}  // namespace bench
