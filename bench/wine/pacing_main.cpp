// The rows of the benchmark that run on Windows (under Wine): pacing under
// load, through the 32-bit DLL's own code with Wine's queues, timers and
// semaphores. The other rows need Linux's /proc and Google Benchmark.
// Options: --quick, --rounds=N (claims), --traffic-rounds=N (BAMs per row).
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
            *options = bench::Options{3, 50, 100, 1};
        } else if (Flag(argv[i], "--rounds", &value) && value > 0) {
            options->rounds = static_cast<int>(value);
        } else if (Flag(argv[i], "--traffic-rounds", &value) && value > 0) {
            options->trafficRounds = static_cast<int>(value);
        } else {
            std::fprintf(stderr, "Usage: %s [--quick] [--rounds=N] [--traffic-rounds=N]\n", argv[0]);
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
    std::vector<bench::TableRow> rows = {bench::BamEightPollingRow(options), bench::BamSixteenPollingRow(options),
                                         bench::ClaimUnderLoadRow(options)};
    bench::PrintTable(rows);
    bench::TearDownEnvironment();
    return 0;
}
