// What the two benchmark programs (quarlex_bench, quarlex_pacing) share: the
// options both take, and their run of the table.
#pragma once

#include <vector>

#include "bench/rows.h"
#include "bench/table.h"

namespace bench {

// "--name=N" into value; false when arg is another option.
bool NumberFlag(const char* arg, const char* name, long* value);

// The options both programs take: --quick (the program's short run `quick`),
// --rounds=N and --traffic-rounds=N. False when arg is none of them or its
// number is not above 0.
bool ParseSharedOption(const char* arg, const Options& quick, Options* options);

// Sets up the private environment, prints the table of the rows that
// measure(options) returns and tears the environment down again. 1, with the
// reason on stderr, when the environment cannot be set up; else 0.
int RunTable(const Options& options, std::vector<TableRow> (*measure)(const Options&));

}  // namespace bench
