// Memory and idle rows: 16 idle J1939 clients against the driver with none.
#include <algorithm>
#include <cstdio>

#include "bench/bench_env.h"
#include "bench/proc_stats.h"
#include "bench/rows.h"
#include "bench/session.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

constexpr int kClients = 16;

bool ConnectSixteenJ1939(std::vector<int16_t>* clients, int16_t* failure) {
    for (int i = 0; i < kClients; ++i) {
        int16_t id = ConnectClient(1, "J1939:Baud=250");
        if (id < 10) {
            *failure = id;
            return false;
        }
        clients->push_back(id);
    }
    return true;
}

void DisconnectAll(std::vector<int16_t>* clients) {
    for (int16_t id : *clients) RP1210_ClientDisconnect(id);
    clients->clear();
}

}  // namespace

namespace {

// Resident memory with 16 J1939 clients minus that with none, in MB; -1 when
// they could not connect.
double SixteenMinusNone(int16_t* failure) {
    std::vector<int16_t> clients;
    uint64_t none = ResidentBytes();
    bool ok = ConnectSixteenJ1939(&clients, failure);
    WaitTwoTicks();
    uint64_t sixteen = ResidentBytes();
    DisconnectAll(&clients);
    return ok ? (double(sixteen) - double(none)) / (1024.0 * 1024.0) : -1.0;
}

}  // namespace

TableRow MemoryRow(const Options& options) {
    const char name[] = "memory: 16 idle J1939 clients vs none";
    const char target[] = "at most 16 MB more";
    int16_t failure = 0;
    double first = -1, largest = 0;
    // Each round starts a driver with a new worker thread: which pages the C
    // library's allocator hands that thread (fresh ones, or reused ones that
    // it clears) differs from thread to thread. The first clients of a driver
    // also open the adapter and bind the library, so each round measures the
    // second set of 16.
    Spread more = RunRounds(options.rounds, [&]() {
        StartDriverWithWorker();
        double warm = SixteenMinusNone(&failure);
        if (first < 0) first = warm;
        double figure = SixteenMinusNone(&failure);
        StopDriver();
        largest = std::max(largest, figure);
        return figure;
    });
    if (more.count == 0)
        return NotAvailableRow(name, target, "16 J1939 clients (connect answered " + std::to_string(failure) + ")");
    char text[120];
    std::snprintf(text, sizeof text, "; largest %.1f MB; first clients of the process %.1f MB", largest, first);
    TableRow row{name, FormatSpread(more, "%.1f MB") + text, target, Verdict::Missed};
    if (largest <= 16.0) row.verdict = Verdict::Met;
    return row;
}

TableRow IdleRow(const Options& options) {
    const char name[] = "idle: 16 connected J1939 clients";
    const char target[] = "at most 0.5% of a core";
    int worker = StartDriverWithWorker();
    std::vector<int16_t> clients;
    int16_t failure = 0;
    if (worker <= 0 || !ConnectSixteenJ1939(&clients, &failure)) {
        StopDriver();
        return NotAvailableRow(name, target,
                               worker <= 0 ? "the worker thread told apart"
                                           : "16 J1939 clients (connect answered " + std::to_string(failure) + ")");
    }
    Spread share = RunRounds(options.trafficRounds, [&]() {
        uint64_t cpu0 = ThreadCpuNs(worker), wall0 = NowNs();
        plat::SleepMs(options.roundMs);
        return 100.0 * double(ThreadCpuNs(worker) - cpu0) / double(NowNs() - wall0);
    });
    DisconnectAll(&clients);
    StopDriver();
    TableRow row{name, "worker " + FormatSpread(share, "%.3f%%"), target, Verdict::Missed};
    if (share.median <= 0.5) row.verdict = Verdict::Met;
    return row;
}

}  // namespace bench
