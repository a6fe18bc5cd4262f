// Sharing row: 16 clients on one saturated channel, one reader thread each:
// the frames each client lost and the worker thread's share of a core.
#include <algorithm>
#include <cstdio>

#include "bench/bench_env.h"
#include "bench/proc_stats.h"
#include "bench/rows.h"
#include "bench/session.h"
#include "bench/traffic.h"

namespace bench {

namespace {

constexpr int kClients = 16;

std::string ConnectSixteen(std::vector<int16_t>* clients) {
    for (int i = 0; i < kClients; ++i) {
        int16_t id = ConnectClient(1, "CAN:Baud=1000");
        if (id < 10) return "16 CAN clients on one channel (connect answered " + std::to_string(id) + ")";
        clients->push_back(id);
    }
    return ReceiveMissingAll(*clients, QSIM_BUS_CAN1);
}

}  // namespace

TableRow SharingRow(const Options& options) {
    const char name[] = "sharing: 16 clients, one saturated channel";
    const char target[] = "0 lost; worker at most 25% of a core";
    int worker = StartDriverWithWorker();
    std::vector<int16_t> clients;
    std::string missing = worker > 0 ? ConnectSixteen(&clients) : "the worker thread told apart";
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        for (int16_t id : clients) DrainClient(id);
        uint32_t frames = kSaturatedFramesPerSecond * options.roundMs / 1000;
        std::string log = WriteSaturatedLog("saturated-round.log", frames);
        uint32_t worst = 0;
        std::vector<double> shares;
        for (int round = 0; round < options.trafficRounds; ++round) {
            uint64_t cpu0 = ThreadCpuNs(worker), wall0 = NowNs();
            Sim().Replay(QSIM_BUS_CAN1, log.c_str(), 0, 0, nullptr);
            std::vector<uint32_t> got = DrainWithThreads(clients, frames, options.roundMs + 2000);
            shares.push_back(100.0 * double(ThreadCpuNs(worker) - cpu0) / double(NowNs() - wall0));
            for (uint32_t count : got) worst = std::max(worst, frames - std::min(frames, count));
        }
        Spread share = Summarize(shares);
        char text[200];
        std::snprintf(text, sizeof text, "%u lost at most per client and round (%u frames); worker %s", worst,
                      frames, FormatSpread(share, "%.1f%%").c_str());
        row.measured = text;
        row.verdict = worst == 0 && share.median <= 25.0 ? Verdict::Met : Verdict::Missed;
    }
    StopDriver();
    return row;
}

}  // namespace bench
