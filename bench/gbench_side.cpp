#include "bench/gbench_side.h"

#include <cstdio>

namespace bench {

namespace {

// Keeps the figure of the last run and prints nothing: the suite prints its
// own table.
class CollectingReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                secondsPerIteration = -1;
            } else if (run.iterations > 0) {
                secondsPerIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
    double secondsPerIteration = -1;
};

}  // namespace

Side GoogleBenchmarkSide(const std::string& name, void (*function)(benchmark::State&), int64_t iterations) {
    benchmark::RegisterBenchmark(name.c_str(), function)->Iterations(iterations)->UseRealTime();
    std::string filter = "^" + name + "/";
    return [filter]() {
        CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter, filter);
        return reporter.secondsPerIteration;
    };
}

}  // namespace bench
