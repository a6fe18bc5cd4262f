// The table the suite prints: one line per row, with what was measured, the
// target and whether it was met.
#pragma once

#include <string>
#include <vector>

#include "bench/paired.h"

namespace bench {

// Information: a figure shown beside the others, with no target of its own.
enum class Verdict { Met, Missed, NotAvailable, Information };

struct TableRow {
    std::string row;
    std::string measured;
    std::string target;
    Verdict verdict = Verdict::NotAvailable;
};

// "1.23 (quartiles 1.20..1.31, 21 rounds)" with the given number format.
std::string FormatSpread(const Spread& spread, const char* format);
// The ratio with both sides' medians in microseconds per operation.
std::string FormatPairedTimes(const PairedResult& result, const char* nameA, const char* nameB);
TableRow NotAvailableRow(const std::string& row, const std::string& target, const std::string& needs);

void PrintTable(const std::vector<TableRow>& rows);

}  // namespace bench
