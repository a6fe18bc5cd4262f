// The benchmark suite: every row of the table, measured in one run, then the
// table. Options: --rounds=N (rounds of each paired ratio), --iterations=N
// (calls per round), --round-ms=N (length of a round of timed bus traffic),
// --traffic-rounds=N, --quick (a short run that only shows the suite works),
// --only=WORD (only the rows whose key contains WORD, e.g. for a profiler).
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/options.h"
#include "bench/rows.h"

namespace {

const char* gOnly = "";

struct RowEntry {
    const char* key;
    bench::TableRow (*run)(const bench::Options&);
};

constexpr RowEntry kRows[] = {
    {"handoff-limit", bench::HandoffLimitRow},
    {"handoff-read", bench::HandoffRow},
    {"handoff-call", bench::WorkerCallRow},
    {"reader", bench::OneReaderRow},
    {"reader-4", bench::FourChannelsRow},
    {"direct", bench::DirectJ2534Row},
    {"sharing-16", bench::SharingRow},
    {"memory", bench::MemoryRow},
    {"idle", bench::IdleRow},
    {"transport-bam", bench::BamRow},
    {"transport-rts", bench::RtsCtsRow},
    {"pacing-bam-8", bench::BamEightPollingRow},
    {"pacing-bam-16", bench::BamSixteenPollingRow},
    {"pacing-claim", bench::ClaimUnderLoadRow},
    {"usb-latency-pacing", bench::PacingUsbRow},
    {"usb-polling-0.1", bench::UsbPolling100Row},
    {"usb-polling-0.5", bench::UsbPolling500Row},
    {"usb-polling-2", bench::UsbPolling2000Row},
    {"usb-bus-latency", bench::BusLatencyRow},
    {"usb-direct", bench::DirectUsbRow},
    {"usb-sender", bench::UsbSenderRow},
    {"serial-s8", bench::SerialRateS8Row},
    {"serial-s5", bench::SerialRateS5Row},
    {"serial-latency", bench::SerialLatencyRow},
};

bool ParseOptions(int argc, char** argv, bench::Options* options) {
    for (int i = 1; i < argc; ++i) {
        if (bench::ParseSharedOption(argv[i], bench::kQuickOptions, options)) continue;
        long value = 0;
        if (std::strncmp(argv[i], "--only=", 7) == 0) {
            gOnly = argv[i] + 7;
        } else if (bench::NumberFlag(argv[i], "--iterations", &value) && value > 0 && value <= 900) {
            options->iterations = value;
        } else if (bench::NumberFlag(argv[i], "--round-ms", &value) && value > 0) {
            options->roundMs = static_cast<uint32_t>(value);
        } else {
            std::fprintf(stderr,
                         "Usage: %s [--quick] [--rounds=N] [--iterations=1..900] [--round-ms=N] "
                         "[--traffic-rounds=N] [--only=WORD]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

// The Google Benchmarks are registered first, then the rows chosen by --only run.
std::vector<bench::TableRow> MeasureRows(const bench::Options& options) {
    bench::RegisterLimitBenchmark(options);
    bench::RegisterHandoffBenchmarks(options);
    bench::RegisterReaderBenchmarks(options);
    bench::RegisterDirectBenchmarks(options);
    std::vector<bench::TableRow> rows;
    for (const RowEntry& entry : kRows)
        if (std::strstr(entry.key, gOnly) != nullptr) rows.push_back(entry.run(options));
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options;
    if (!ParseOptions(argc, argv, &options)) return 1;
    return bench::RunTable(options, MeasureRows);
}
