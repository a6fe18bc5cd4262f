// The rows of the benchmark that run on Windows (under Wine): pacing under
// load and the rows of adapters behind USB (polling clients, the time from
// the bus to the application beside a direct J2534 reader), through the
// 32-bit DLL's own code with Wine's queues, timers and semaphores. The other
// rows need Linux's /proc and Google Benchmark.
// Options: --quick, --rounds=N (claims), --traffic-rounds=N (BAMs per row).
#include <cstdio>
#include <vector>

#include "bench/options.h"
#include "bench/rows.h"

namespace {

bool ParseOptions(int argc, char** argv, bench::Options* options) {
    for (int i = 1; i < argc; ++i) {
        if (!bench::ParseSharedOption(argv[i], bench::Options{3, 50, 100, 1, 200, 1}, options)) {
            std::fprintf(stderr, "Usage: %s [--quick] [--rounds=N] [--traffic-rounds=N]\n", argv[0]);
            return false;
        }
    }
    return true;
}

std::vector<bench::TableRow> MeasureRows(const bench::Options& options) {
    return {bench::BamEightPollingRow(options), bench::BamSixteenPollingRow(options), bench::ClaimUnderLoadRow(options),
            bench::UsbPolling100Row(options),   bench::UsbPolling500Row(options),     bench::UsbPolling2000Row(options),
            bench::BusLatencyRow(options),      bench::DirectUsbRow(options),         bench::UsbSenderRow(options)};
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options;
    if (!ParseOptions(argc, argv, &options)) return 1;
    return bench::RunTable(options, MeasureRows);
}
