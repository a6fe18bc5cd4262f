// Sharing rows: 16 clients on one saturated channel, one polling reader
// thread each: the frames each client lost, the worker thread's share of a
// core and the whole process's. Then the same with every PassThru call of
// QuarlexSim taking as long as an adapter's library behind USB, and how many
// polling clients the worker serves there before frames are lost.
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
// What a PassThru call of an adapter behind USB takes.
constexpr uint32_t kUsbCallLatencyUs = 500;
// Client counts tried at that latency, each while the one before lost nothing.
constexpr int kClientSteps[] = {1, 2, 4, 8, 16};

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

// The most clients of kClientSteps that lost no frame, each count on a
// fresh driver at the USB latency; 0 when even one client lost frames.
// *firstLoss says what the count after it lost ("" when all were served).
int ClientsServed(const Options& options, std::string* firstLoss) {
    int served = 0;
    firstLoss->clear();
    for (int count : kClientSteps) {
        int worker = StartDriverWithWorker();
        Sim().SetCallLatency(kUsbCallLatencyUs);
        std::vector<int16_t> clients;
        std::string missing = worker > 0 ? ConnectClients(count, &clients) : "the worker thread told apart";
        uint32_t lost = 0;
        if (missing.empty())
            lost = RunSharing(clients, worker, std::max(1, options.trafficRounds / 2), options).worstLost;
        StopDriver();
        if (!missing.empty() || lost != 0) {
            *firstLoss = std::to_string(count) + " clients " +
                         (missing.empty() ? "lost up to " + std::to_string(lost) + " frames" : "not connected");
            break;
        }
        served = count;
    }
    return served;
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

TableRow SharingUsbRow(const Options& options) {
    const char name[] = "sharing at 0.5 ms per PassThru call";
    int worker = StartDriverWithWorker();
    Sim().SetCallLatency(kUsbCallLatencyUs);
    std::vector<int16_t> clients;
    std::string missing = worker > 0 ? ConnectClients(kClients, &clients) : "the worker thread told apart";
    TableRow row = NotAvailableRow(name, "information", missing);
    if (!missing.empty()) {
        StopDriver();
        return row;
    }
    SharingFigures figures = RunSharing(clients, worker, options.trafficRounds, options);
    StopDriver();
    std::string firstLoss;
    int served = ClientsServed(options, &firstLoss);
    row.measured = "16 clients: " + Describe(figures) +
                   "; polling clients served without loss: " + std::to_string(served) +
                   (served == kClients ? " (all tried)" : " (" + firstLoss + ")");
    row.verdict = Verdict::Information;
    return row;
}

}  // namespace bench
