#include "bench/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_env.h"

namespace bench {

bool NumberFlag(const char* arg, const char* name, long* value) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    *value = std::strtol(arg + n + 1, nullptr, 10);
    return true;
}

bool ParseSharedOption(const char* arg, const Options& quick, Options* options) {
    long value = 0;
    if (std::strcmp(arg, "--quick") == 0) {
        *options = quick;
    } else if (NumberFlag(arg, "--rounds", &value) && value > 0) {
        options->rounds = static_cast<int>(value);
    } else if (NumberFlag(arg, "--traffic-rounds", &value) && value > 0) {
        options->trafficRounds = static_cast<int>(value);
    } else {
        return false;
    }
    return true;
}

int RunTable(const Options& options, std::vector<TableRow> (*measure)(const Options&)) {
    std::string error;
    if (!SetUpEnvironment(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        TearDownEnvironment();
        return 1;
    }
    PrintTable(measure(options));
    TearDownEnvironment();
    return 0;
}

}  // namespace bench
