// The benchmark suite: every row of the table, measured in one run, then the
// table. Options: --rounds=N (rounds of each paired ratio), --iterations=N
// (calls per round), --round-ms=N (length of a round of timed bus traffic),
// --traffic-rounds=N, --quick (a short run that only shows the suite works).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/rows.h"

namespace {

bool Flag(const char* arg, const char* name, long* value) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    *value = std::strtol(arg + n + 1, nullptr, 10);
    return true;
}

bool ParseOptions(int argc, char** argv, bench::Options* options) {
    for (int i = 1; i < argc; ++i) {
        long value = 0;
        if (std::strcmp(argv[i], "--quick") == 0) {
            *options = bench::Options{3, 50, 100, 2};
        } else if (Flag(argv[i], "--rounds", &value) && value > 0) {
            options->rounds = static_cast<int>(value);
        } else if (Flag(argv[i], "--iterations", &value) && value > 0 && value <= 900) {
            options->iterations = value;
        } else if (Flag(argv[i], "--round-ms", &value) && value > 0) {
            options->roundMs = static_cast<uint32_t>(value);
        } else if (Flag(argv[i], "--traffic-rounds", &value) && value > 0) {
            options->trafficRounds = static_cast<int>(value);
        } else {
            std::fprintf(stderr,
                         "Usage: %s [--quick] [--rounds=N] [--iterations=1..900] [--round-ms=N] "
                         "[--traffic-rounds=N]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options;
    if (!ParseOptions(argc, argv, &options)) return 1;
    std::string error;
    if (!bench::SetUpEnvironment(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        bench::TearDownEnvironment();
        return 1;
    }
    bench::RegisterHandoffBenchmarks(options);
    bench::RegisterReaderBenchmarks(options);
    bench::RegisterDirectBenchmarks(options);
    std::vector<bench::TableRow> rows;
    rows.push_back(bench::HandoffRow(options));
    rows.push_back(bench::WorkerCallRow(options));
    rows.push_back(bench::OneReaderRow(options));
    rows.push_back(bench::FourChannelsRow(options));
    rows.push_back(bench::DirectJ2534Row(options));
    rows.push_back(bench::SharingRow(options));
    rows.push_back(bench::MemoryRow(options));
    rows.push_back(bench::IdleRow(options));
    rows.push_back(bench::BamRow(options));
    rows.push_back(bench::RtsCtsRow(options));
    bench::PrintTable(rows);
    bench::TearDownEnvironment();
    return 0;
}
