// Pacing rows: the J1939 timers while other clients poll the driver as fast
// as they can, as loggers and diagnostic tools do (a non-blocking
// RP1210_ReadMessage in a loop, a single-frame RP1210_SendMessage now and
// then). Every call is a message in the worker's queue; the tick must still
// come every 31 ms. Measured: the gaps between a BAM's frames on the
// simulated bus (its own time stamps), and how long a blocking protect takes
// to hold its address.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bam_frames.h"
#include "bench/bench_env.h"
#include "bench/paired.h"
#include "bench/rows.h"
#include "driver/diag/errors.h"
#include "platform/platform.h"
#include "quarlex_j1939.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

constexpr uint8_t kClaimAddress = 0x81;  // the claim row's first; one more per round
constexpr uint8_t kPollerSource = 0xA0;  // a poller's sends, plus its index
constexpr uint32_t kBamPackets = 100;
constexpr double kGapLowMs = 50, kGapHighMs = 200;  // J1939-21 between BAM packets
constexpr double kHeldTargetMs = 310;               // nine ticks of 31 ms and the first tick's phase
constexpr uint32_t kPollerSendEveryMs = 50;
constexpr int16_t kNonBlocking = 0;
// What a PassThru call of an adapter behind USB takes, and the polling
// client counts tried at that latency, each while the one before kept the
// bus timing.
constexpr uint32_t kUsbCallLatencyUs = 500;
constexpr int kPollerSteps[] = {1, 2, 4, 8, 16};
constexpr int kUsbClaimRounds = 5;

bool Unavailable(int16_t code) {
    return code == ERR_COMMAND_NOT_SUPPORTED && std::strstr(ReadLastError().text, "not available") != nullptr;
}

std::string Answered(const char* what, int code) {
    return std::string(what) + " (answered " + std::to_string(code) + ")";
}

int16_t ConnectJ1939() { return RP1210_ClientConnect(0, 1, "J1939:Baud=250", 0, 0, 0); }

// Protect J1939 Address: the address, an 8-byte NAME, mode 0 (the call
// blocks until the claim has ended).
int16_t Protect(int16_t client, uint8_t address, uint8_t nameByte) {
    char command[10] = {
        static_cast<char>(address), static_cast<char>(nameByte), 2, 3, 4, 5, 6, 7, static_cast<char>(0x80), 0};
    return RP1210_SendCommand(RP1210_Protect_J1939_Address, client, command, sizeof command);
}

// RP1210 J1939 transmit layout: PGN (3 bytes, least significant first),
// priority, source, destination, data.
int16_t SendJ1939(int16_t client, uint32_t pgn, uint8_t source, uint8_t destination, uint32_t length) {
    static thread_local char message[RP1210_J1939_TX_DATA + J1939_TP_MAX_SIZE];
    message[0] = static_cast<char>(pgn);
    message[1] = static_cast<char>(pgn >> 8);
    message[2] = static_cast<char>(pgn >> 16);
    message[3] = 6;
    message[4] = static_cast<char>(source);
    message[5] = static_cast<char>(destination);
    for (uint32_t i = 0; i < length; ++i) message[6 + i] = static_cast<char>(i);
    return RP1210_SendMessage(client, message, static_cast<int16_t>(length + 6), 0, kNonBlocking);
}

// Clients that poll: one thread each, reading non-blocking without a pause
// and sending a proprietary single frame every 50 ms, until stopped.
class Pollers {
  public:
    ~Pollers() { Stop(); }

    // Connects `count` more J1939 clients and adds them: "" or what failed.
    std::string Connect(int count) {
        for (int i = 0; i < count; ++i) {
            int16_t id = ConnectJ1939();
            if (id < 10) return Answered("a polling J1939 client", id);
            // A logger takes everything the bus carries.
            char none[1] = {0};
            int16_t rc = RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, id, none, 0);
            if (rc != 0) return Unavailable(rc) ? "the commands" : Answered("Set All Filters States to Pass", rc);
            Add(id);
        }
        return "";
    }
    void Add(int16_t client) { clients_.push_back(client); }

    void Start() {
        stop_ = false;
        startMs_ = plat::TickCount();
        for (size_t i = 0; i < clients_.size(); ++i) threads_.emplace_back([this, i] { Poll(i); });
    }
    void Stop() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        stopMs_ = plat::TickCount();
    }
    // Calls per second over the run, all threads together.
    double CallRate() const {
        uint32_t ms = std::max<uint32_t>(1, stopMs_ - startMs_);
        return static_cast<double>(calls_.load()) * 1000.0 / ms;
    }
    size_t Count() const { return clients_.size(); }

  private:
    void Poll(size_t index) {
        char buffer[2048];
        uint8_t source = static_cast<uint8_t>(kPollerSource + index);
        uint32_t lastSend = plat::TickCount();
        uint64_t calls = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
            RP1210_ReadMessage(clients_[index], buffer, sizeof buffer, kNonBlocking);
            ++calls;
            if (plat::TickCount() - lastSend >= kPollerSendEveryMs) {
                SendJ1939(clients_[index], 0xFF00 + index, source, 0xFF, 8);
                lastSend = plat::TickCount();
                ++calls;
            }
        }
        calls_ += calls;
    }

    std::vector<int16_t> clients_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> calls_{0};
    uint32_t startMs_ = 0, stopMs_ = 0;
};

// The sender with its address held, and the polling clients (the sender's
// own client polled too): "" or what is missing.
std::string BamSetUp(int clients, int16_t* sender, Pollers* pollers) {
    *sender = ConnectJ1939();
    if (*sender < 10) return Answered("a J1939 client on QuarlexSim", *sender);
    int16_t rc = Protect(*sender, kOwnAddress, 1);
    if (rc != 0) return Unavailable(rc) ? "the J1939 address claim" : Answered("Protect J1939 Address", rc);
    pollers->Add(*sender);
    return pollers->Connect(clients - 1);
}

struct GapFigures {
    std::vector<double> gaps;
    int incomplete = 0;
};

GapFigures RunBams(int16_t sender, int rounds, std::string* missing) {
    GapFigures figures;
    for (int round = 0; round < rounds && missing->empty(); ++round) {
        Sim().ClearBusFrames(QSIM_BUS_CAN1);
        int16_t rc = SendJ1939(sender, 0xEF00, kOwnAddress, 0xFF, kBamPackets * 7);
        if (rc != 0) {
            *missing = Unavailable(rc) ? "the J1939 transport" : Answered("a BAM send", rc);
            break;
        }
        std::vector<uint32_t> stamps = TakeBamFrames(kBamPackets);
        if (stamps.size() != kBamPackets + 1) ++figures.incomplete;
        for (size_t i = 1; i < stamps.size(); ++i) figures.gaps.push_back((stamps[i] - stamps[i - 1]) / 1000.0);
    }
    return figures;
}

TableRow BamUnderLoadRow(const Options& options, int clients) {
    std::string name = "pacing: BAM of 100 packets, " + std::to_string(clients) + " clients polling";
    const char target[] = "every gap 50 to 200 ms";
    StartDriver();
    int16_t sender = -1;
    Pollers pollers;
    std::string missing = BamSetUp(clients, &sender, &pollers);
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        pollers.Start();
        GapFigures figures = RunBams(sender, options.trafficRounds, &missing);
        pollers.Stop();
        const std::vector<double>& gaps = figures.gaps;
        double low = gaps.empty() ? 0 : *std::min_element(gaps.begin(), gaps.end());
        double high = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        long outside =
            std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap < kGapLowMs || gap > kGapHighMs; });
        char text[260];
        std::snprintf(text, sizeof text,
                      "gaps min %.1f / median %.1f / max %.1f ms, %ld of %zu outside; %d of %d BAMs incomplete; "
                      "%zu clients polling, %.0f calls/s",
                      low, Summarize(gaps).median, high, outside, gaps.size(), figures.incomplete,
                      options.trafficRounds, pollers.Count(), pollers.CallRate());
        row = missing.empty() ? TableRow{name, text, target, Verdict::Missed} : NotAvailableRow(name, target, missing);
        if (missing.empty() && !gaps.empty() && outside == 0 && figures.incomplete == 0) row.verdict = Verdict::Met;
    }
    StopDriver();
    return row;
}

struct ClaimFigures {
    std::vector<double> heldMs;
    int failed = 0;
    int16_t lastFailure = 0;
};

// One claim by a client connected for it, an address of its own each round:
// the time the blocking protect takes to hold it.
void TimeOneClaim(int round, ClaimFigures* figures, std::string* missing) {
    int16_t claimer = ConnectJ1939();
    if (claimer < 10) {
        *missing = Answered("a claiming J1939 client", claimer);
        return;
    }
    uint64_t start = plat::MonotonicMicroseconds();
    int16_t rc = Protect(claimer, static_cast<uint8_t>(kClaimAddress + round), static_cast<uint8_t>(round));
    double ms = (plat::MonotonicMicroseconds() - start) / 1000.0;
    RP1210_ClientDisconnect(claimer);
    if (rc == 0) {
        figures->heldMs.push_back(ms);
    } else if (Unavailable(rc)) {
        *missing = "the J1939 address claim";
    } else {
        ++figures->failed;
        figures->lastFailure = rc;
    }
}

// Claims by a sixteenth client while 15 others poll; "" or what is missing.
std::string RunClaims(int rounds, uint32_t callLatencyUs, ClaimFigures* figures, size_t* polling, double* callRate) {
    StartDriver();
    Sim().SetCallLatency(callLatencyUs);
    Pollers pollers;
    std::string missing = pollers.Connect(15);
    if (missing.empty()) {
        pollers.Start();
        for (int round = 0; round < rounds && missing.empty(); ++round) TimeOneClaim(round, figures, &missing);
        pollers.Stop();
        *polling = pollers.Count() + 1;
        *callRate = pollers.CallRate();
    }
    StopDriver();
    return missing;
}

std::string DescribeClaims(const ClaimFigures& figures, size_t polling, double callRate) {
    const std::vector<double>& times = figures.heldMs;
    double low = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
    double high = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    char failures[80] = "";
    if (figures.failed > 0) {
        std::snprintf(failures, sizeof failures, ", %d failed (the last with %d)", figures.failed, figures.lastFailure);
    }
    char text[260];
    std::snprintf(text, sizeof text,
                  "min %.0f / median %.0f / max %.0f ms (%zu claims held%s); %zu clients polling, "
                  "%.0f calls/s",
                  low, Summarize(times).median, high, times.size(), failures, polling, callRate);
    return text;
}

bool ClaimsMet(const ClaimFigures& figures) {
    const std::vector<double>& times = figures.heldMs;
    return !times.empty() && figures.failed == 0 && *std::max_element(times.begin(), times.end()) <= kHeldTargetMs;
}

// One BAM with `clients` polling at the USB latency: its largest gap, and
// whether every gap kept to 50..200 ms. "" or what is missing.
std::string BamAtUsbLatency(int clients, int rounds, double* largestGapMs, bool* kept) {
    StartDriver();
    Sim().SetCallLatency(kUsbCallLatencyUs);
    int16_t sender = -1;
    Pollers pollers;
    std::string missing = BamSetUp(clients, &sender, &pollers);
    if (missing.empty()) {
        pollers.Start();
        GapFigures figures = RunBams(sender, rounds, &missing);
        pollers.Stop();
        const std::vector<double>& gaps = figures.gaps;
        *largestGapMs = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        *kept = !gaps.empty() && figures.incomplete == 0 &&
                std::none_of(gaps.begin(), gaps.end(), [](double gap) { return gap < kGapLowMs || gap > kGapHighMs; });
    }
    StopDriver();
    return missing;
}

}  // namespace

TableRow BamEightPollingRow(const Options& options) { return BamUnderLoadRow(options, 8); }
TableRow BamSixteenPollingRow(const Options& options) { return BamUnderLoadRow(options, 16); }

TableRow ClaimUnderLoadRow(const Options& options) {
    const char name[] = "pacing: protect to address held, 16 clients polling";
    const char target[] = "at most 310 ms";
    // The claimer is the sixteenth client (the table holds 16).
    const int rounds = std::min(options.rounds, 0x9F - kClaimAddress);
    ClaimFigures figures;
    size_t polling = 0;
    double callRate = 0;
    std::string missing = RunClaims(rounds, 0, &figures, &polling, &callRate);
    if (!missing.empty()) return NotAvailableRow(name, target, missing);
    return TableRow{name, DescribeClaims(figures, polling, callRate), target,
                    ClaimsMet(figures) ? Verdict::Met : Verdict::Missed};
}

TableRow PacingUsbRow(const Options& options) {
    const char name[] = "pacing at 0.5 ms per PassThru call";
    const char target[] = "information";
    std::string steps;
    int served = 0;
    std::string missing;
    for (int clients : kPollerSteps) {
        double largest = 0;
        bool kept = false;
        missing = BamAtUsbLatency(clients, std::max(1, options.trafficRounds / 5), &largest, &kept);
        if (!missing.empty()) break;
        char step[64];
        std::snprintf(step, sizeof step, "%s%d polling: largest gap %.1f ms", steps.empty() ? "" : ", ", clients,
                      largest);
        steps += step;
        if (!kept) break;
        served = clients;
    }
    if (!missing.empty()) return NotAvailableRow(name, target, missing);
    ClaimFigures figures;
    size_t polling = 0;
    double callRate = 0;
    missing = RunClaims(std::min(options.rounds, kUsbClaimRounds), kUsbCallLatencyUs, &figures, &polling, &callRate);
    if (!missing.empty()) return NotAvailableRow(name, target, missing);
    std::string text = "BAM of 100 packets with " + steps +
                       "; polling clients served with every gap 50 to 200 ms: " + std::to_string(served) +
                       (served == kPollerSteps[4] ? " (all tried)" : "") + "; protect to held " +
                       DescribeClaims(figures, polling, callRate);
    return TableRow{name, text, target, Verdict::Information};
}

}  // namespace bench
