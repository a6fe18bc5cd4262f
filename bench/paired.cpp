#include "bench/paired.h"

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

// Linear interpolation between the closest ranks.
double Quantile(const std::vector<double>& sorted, double q) {
    double pos = q * static_cast<double>(sorted.size() - 1);
    size_t lo = static_cast<size_t>(std::floor(pos));
    size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace

Spread Summarize(std::vector<double> values) {
    Spread spread;
    spread.count = static_cast<int>(values.size());
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    spread.median = Quantile(values, 0.5);
    spread.q1 = Quantile(values, 0.25);
    spread.q3 = Quantile(values, 0.75);
    return spread;
}

PairedResult RunPaired(int rounds, const Side& a, const Side& b) {
    std::vector<double> ratios, as, bs;
    PairedResult result;
    for (int round = 0; round < rounds; ++round) {
        double figureA = a();
        double figureB = b();
        if (figureA < 0 || figureB <= 0) {
            ++result.failedRounds;
            continue;
        }
        as.push_back(figureA);
        bs.push_back(figureB);
        ratios.push_back(figureA / figureB);
    }
    result.ratio = Summarize(ratios);
    result.a = Summarize(as);
    result.b = Summarize(bs);
    return result;
}

Spread RunRounds(int rounds, const Side& side) {
    std::vector<double> figures;
    for (int round = 0; round < rounds; ++round) {
        double figure = side();
        if (figure >= 0) figures.push_back(figure);
    }
    return Summarize(figures);
}

}  // namespace bench
