// The paired runner: the two sides of a ratio measured side by side in one
// run, alternating in short rounds (A B A B ...), so that load from elsewhere
// on the machine hits both sides alike. The ratio is formed per round and
// summarised by its median and quartiles over the rounds.
#pragma once

#include <functional>
#include <vector>

namespace bench {

// Median and quartiles of a set of figures.
struct Spread {
    double median = 0;
    double q1 = 0;
    double q3 = 0;
    int count = 0;
};

Spread Summarize(std::vector<double> values);

// One side of a ratio: runs one short round and returns its figure (a time
// per operation, a rate...), or a negative number when the round failed.
using Side = std::function<double()>;

struct PairedResult {
    Spread ratio;  // per round: figure of A / figure of B
    Spread a;
    Spread b;
    int failedRounds = 0;
};

PairedResult RunPaired(int rounds, const Side& a, const Side& b);

// Rounds of one figure that has no second side (a share of a core, a
// memory difference), summarised the same way.
Spread RunRounds(int rounds, const Side& side);

}  // namespace bench
