// Sharing rows: 16 clients on one saturated channel, one polling reader
// thread each: the frames each client lost, the worker thread's share of a
// core and the whole process's. The same at an adapter's speed behind USB:
// bench/rows_usb.cpp.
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
constexpr double kWorkerShareMost = 30.0;

std::string ConnectClients(int count, std::vector<int16_t>* clients) {
    for (int i = 0; i < count; ++i) {
        int16_t id = ConnectClient(1, "CAN:Baud=1000");
        if (id < 10)
            return std::to_string(count) + " CAN clients on one channel (connect answered " + std::to_string(id) + ")";
        clients->push_back(id);
    }
    return ReceiveMissingAll(*clients, QSIM_BUS_CAN1);
}

struct SharingFigures {
    uint32_t frames = 0;     // per client and round
    uint32_t worstLost = 0;  // per client and round
    Spread worker;           // % of a core
    Spread process;          // % of a core
};

// Rounds of a saturated replay that every client's thread drains.
SharingFigures RunSharing(const std::vector<int16_t>& clients, int worker, int rounds, const Options& options) {
    SharingFigures figures;
    for (int16_t id : clients) DrainClient(id);
    figures.frames = kSaturatedFramesPerSecond * options.roundMs / 1000;
    std::string log = WriteSaturatedLog("saturated-round.log", figures.frames);
    std::vector<double> workerShares, processShares;
    for (int round = 0; round < rounds; ++round) {
        uint64_t cpu0 = ThreadCpuNs(worker), process0 = ProcessCpuNs(), wall0 = NowNs();
        Sim().Replay(QSIM_BUS_CAN1, log.c_str(), 0, 0, nullptr);
        std::vector<uint32_t> got = DrainWithThreads(clients, figures.frames, options.roundMs + 2000);
        double wall = double(NowNs() - wall0);
        workerShares.push_back(100.0 * double(ThreadCpuNs(worker) - cpu0) / wall);
        processShares.push_back(100.0 * double(ProcessCpuNs() - process0) / wall);
        for (uint32_t count : got)
            figures.worstLost = std::max(figures.worstLost, figures.frames - std::min(figures.frames, count));
    }
    figures.worker = Summarize(workerShares);
    figures.process = Summarize(processShares);
    return figures;
}

std::string Describe(const SharingFigures& figures) {
    char text[300];
    std::snprintf(text, sizeof text, "%u lost at most per client and round (%u frames); worker %s; process %s",
                  figures.worstLost, figures.frames, FormatSpread(figures.worker, "%.1f%%").c_str(),
                  FormatSpread(figures.process, "%.1f%%").c_str());
    return text;
}

}  // namespace

TableRow SharingRow(const Options& options) {
    const char name[] = "sharing: 16 clients, one saturated channel";
    const char target[] = "0 lost; worker at most 30% of a core";
    int worker = StartDriverWithWorker();
    std::vector<int16_t> clients;
    std::string missing = worker > 0 ? ConnectClients(kClients, &clients) : "the worker thread told apart";
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        SharingFigures figures = RunSharing(clients, worker, options.trafficRounds, options);
        row.measured = Describe(figures);
        row.verdict =
            figures.worstLost == 0 && figures.worker.median <= kWorkerShareMost ? Verdict::Met : Verdict::Missed;
    }
    StopDriver();
    return row;
}

}  // namespace bench
