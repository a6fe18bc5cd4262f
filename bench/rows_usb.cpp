// Rows of adapters behind USB: every PassThru call of QuarlexSim takes 0.1
// to 2 ms, as an adapter's library does over USB round trips. Polling
// clients on a saturated channel must lose nothing however many share it,
// and what a client reads must reach it about as soon as a direct J2534
// application of the same adapter gets it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bench/bench_env.h"
#include "bench/rows.h"
#include "bench/traffic.h"
#include "bench/usb_readers.h"
#include "driver/requests/tick_period.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

constexpr int kPollingClients[] = {1, 4, 8, 16};
constexpr uint32_t kNoLatencyUs = 0;
constexpr uint32_t kUsbLatencyUs = 500;
// Readers stop this long after the round's last frame, if they still miss some.
constexpr uint32_t kReadTailMs = 2000;
// The direct row's target: the client's p99 at most this much above the
// direct application's.
constexpr double kDirectP99MarginMs = 5.0;

struct LatencySummary {
    double minMs = 0, medianMs = 0, p99Ms = 0, maxMs = 0;
    size_t count = 0;
};

LatencySummary Summarize(std::vector<int32_t> us) {
    LatencySummary s;
    s.count = us.size();
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    auto at = [&us](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))] / 1000.0; };
    s.minMs = at(0);
    s.medianMs = at(0.5);
    s.p99Ms = at(0.99);
    s.maxMs = at(1);
    return s;
}

std::string Format(const LatencySummary& s) {
    if (s.count == 0) return "no frame read";
    char text[96];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f/%.2f", s.minMs, s.medianMs, s.p99Ms, s.maxMs);
    return text;
}

// What one set-up (clients, latency) measured over its rounds.
struct Cell {
    std::string missing;                    // what the set-up lacked; "" when it ran
    std::vector<uint32_t> worstLost;        // per round: the most frames one client lost
    std::vector<uint32_t> directShortfall;  // per round: frames the client lacks of those the direct reader got
    std::vector<int32_t> clientLatencyUs;   // every client's frames
    std::vector<int32_t> directLatencyUs;   // the direct reader's frames
};

// Empties every queue before a round: two ticks move what the adapter holds
// into the queues, then the queues are read out.
void Settle(const std::vector<int16_t>& clients, const DirectChannel* direct) {
    plat::SleepMs(2 * kTickPeriodMs + 10);
    char buffer[2048];
    for (int16_t id : clients) {
        int16_t rc = 0;
        do rc = RP1210_ReadMessage(id, buffer, sizeof buffer, 0);
        while (rc > 0 || rc == -ERR_RX_QUEUE_FULL);
    }
    if (direct != nullptr) DrainDirectChannel(*direct);
}

void TakeRound(const std::vector<ReaderResult>& got, size_t clientCount, uint32_t frames, Cell* cell) {
    uint32_t worst = 0, fewest = frames;
    for (size_t i = 0; i < clientCount; ++i) {
        worst = std::max(worst, frames - std::min(frames, got[i].frames));
        fewest = std::min(fewest, got[i].frames);
        cell->clientLatencyUs.insert(cell->clientLatencyUs.end(), got[i].latencyUs.begin(), got[i].latencyUs.end());
    }
    cell->worstLost.push_back(worst);
    if (got.size() > clientCount) {
        const ReaderResult& direct = got.back();
        cell->directShortfall.push_back(direct.frames - std::min(direct.frames, fewest));
        cell->directLatencyUs.insert(cell->directLatencyUs.end(), direct.latencyUs.begin(), direct.latencyUs.end());
    }
}

Cell RunCell(int clientCount, uint32_t latencyUs, bool withDirect, int rounds, uint32_t roundMs) {
    Cell cell;
    StartDriver();
    std::vector<int16_t> clients;
    cell.missing = ConnectPassingClients(clientCount, &clients);
    DirectChannel direct;
    if (cell.missing.empty() && withDirect) {
        direct = OpenDirectChannel();
        if (!direct.ok) cell.missing = "a direct J2534 channel of QuarlexSim";
    }
    BusClock clock = CalibrateBusClock(QSIM_BUS_CAN1);
    if (cell.missing.empty() && !clock.known) cell.missing = "QuarlexSim's bus frames";
    if (cell.missing.empty()) {
        uint32_t frames = kSaturatedFramesPerSecond * roundMs / 1000;
        std::string log = WriteSaturatedLog("usb-round.log", frames);
        const DirectChannel* reader = withDirect ? &direct : nullptr;
        Sim().SetCallLatency(latencyUs);
        for (int round = 0; round < rounds; ++round) {
            Settle(clients, reader);
            TakeRound(RunReaders(clients, reader, log, frames, roundMs + kReadTailMs, clock), clients.size(), frames,
                      &cell);
        }
        Sim().SetCallLatency(kNoLatencyUs);
    }
    CloseDirectChannel(direct);
    StopDriver();
    return cell;
}

std::string JoinRounds(const std::vector<uint32_t>& values) {
    std::string text;
    for (uint32_t v : values) text += (text.empty() ? "" : "/") + std::to_string(v);
    return text;
}

bool AllZero(const std::vector<uint32_t>& values) {
    return std::all_of(values.begin(), values.end(), [](uint32_t v) { return v == 0; });
}

std::string LatencyText(double ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%g ms", ms);
    return text;
}

// A client on the adapter's second CAN pair that sends single frames,
// non-blocking, in a tight loop until stopped; each send is one
// PassThruWriteMsgs on the worker.
class TightSender {
  public:
    explicit TightSender(int16_t client) : client_(client), thread_([this] { Run(); }) {}
    ~TightSender() { Stop(); }
    uint64_t Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

  private:
    void Run() {
        // CAN transmit layout: type (1, extended), identifier most significant byte first, data.
        char message[] = {1, 0x18, 0x12, 0x34, 0x56, 1, 2, 3, 4, 5, 6, 7, 8};
        while (!stop_)
            if (RP1210_SendMessage(client_, message, sizeof message, 0, 0) == 0) ++sent_;
    }
    int16_t client_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

}  // namespace

TableRow UsbPollingRow(const Options& options, uint32_t latencyUs) {
    std::string name = "polling clients at " + LatencyText(latencyUs / 1000.0) +
                       " per PassThru call (frames lost per " + std::to_string(options.usbRoundMs) +
                       " ms round, worst client)";
    TableRow row{name, "", "0 lost in every round", Verdict::Met};
    for (int count : kPollingClients) {
        Cell cell = RunCell(count, latencyUs, false, options.usbRounds, options.usbRoundMs);
        if (!cell.missing.empty()) return NotAvailableRow(name, row.target, cell.missing);
        row.measured +=
            (row.measured.empty() ? "" : "; ") + std::to_string(count) + " clients " + JoinRounds(cell.worstLost);
        if (!AllZero(cell.worstLost)) row.verdict = Verdict::Missed;
    }
    return row;
}

TableRow UsbPolling100Row(const Options& options) { return UsbPollingRow(options, 100); }
TableRow UsbPolling500Row(const Options& options) { return UsbPollingRow(options, kUsbLatencyUs); }
TableRow UsbPolling2000Row(const Options& options) { return UsbPollingRow(options, 2000); }

// A client that sends as fast as it can must leave the worker to the
// readers: its sends wait for their turn on its own thread.
TableRow UsbSenderRow(const Options& options) {
    const char name[] = "4 polling clients beside one sending in a tight loop, 0.5 ms per call (lost per round)";
    const char target[] = "0 lost in every round";
    StartDriver();
    std::vector<int16_t> clients;
    std::string missing = ConnectPassingClients(4, &clients);
    int16_t sender = RP1210_ClientConnect(0, 1, "CAN:Baud=1000,Channel=2", 0, 0, 0);
    if (missing.empty() && sender < 10) missing = "a client on the second CAN pair";
    BusClock clock = CalibrateBusClock(QSIM_BUS_CAN1);
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        uint32_t frames = kSaturatedFramesPerSecond * options.usbRoundMs / 1000;
        std::string log = WriteSaturatedLog("usb-round.log", frames);
        Cell cell;
        Sim().SetCallLatency(kUsbLatencyUs);
        uint64_t sent = 0;
        uint32_t start = plat::TickCount();
        for (int round = 0; round < options.usbRounds; ++round) {
            Settle(clients, nullptr);
            TightSender tight(sender);
            TakeRound(RunReaders(clients, nullptr, log, frames, options.usbRoundMs + kReadTailMs, clock),
                      clients.size(), frames, &cell);
            sent += tight.Stop();
        }
        uint32_t elapsedMs = plat::TickCount() - start;
        Sim().SetCallLatency(kNoLatencyUs);
        row.measured = "readers " + JoinRounds(cell.worstLost) + "; the sender " +
                       std::to_string(elapsedMs > 0 ? sent * 1000 / elapsedMs : 0) + " frames/s";
        row.verdict = AllZero(cell.worstLost) ? Verdict::Met : Verdict::Missed;
    }
    StopDriver();
    return row;
}

TableRow BusLatencyRow(const Options& options) {
    const char name[] = "bus to RP1210_ReadMessage, saturated channel (min/median/p99/max ms; direct J2534 beside)";
    TableRow row{name, "", "information", Verdict::Information};
    for (uint32_t latencyUs : {kNoLatencyUs, kUsbLatencyUs}) {
        for (int count : {1, 16}) {
            Cell cell = RunCell(count, latencyUs, true, 1, options.usbRoundMs);
            if (!cell.missing.empty()) return NotAvailableRow(name, row.target, cell.missing);
            row.measured += (row.measured.empty() ? "" : "; ") + LatencyText(latencyUs / 1000.0) + ", " +
                            std::to_string(count) + (count == 1 ? " client " : " clients ") +
                            Format(Summarize(cell.clientLatencyUs)) + ", direct " +
                            Format(Summarize(cell.directLatencyUs));
        }
    }
    return row;
}

TableRow DirectUsbRow(const Options& options) {
    const char name[] = "direct J2534 at 0.5 ms per call: one client beside a batch reader of the adapter";
    const char target[] = "none lost that the direct reader got; p99 within 5 ms of its";
    Cell cell = RunCell(1, kUsbLatencyUs, true, options.usbRounds, options.usbRoundMs);
    if (!cell.missing.empty()) return NotAvailableRow(name, target, cell.missing);
    LatencySummary client = Summarize(cell.clientLatencyUs), direct = Summarize(cell.directLatencyUs);
    char text[200];
    std::snprintf(text, sizeof text, "short of the direct reader by %s frames per round; p99 %.2f ms, direct %.2f ms",
                  JoinRounds(cell.directShortfall).c_str(), client.p99Ms, direct.p99Ms);
    bool met = AllZero(cell.directShortfall) && client.count > 0 && direct.count > 0 &&
               client.p99Ms <= direct.p99Ms + kDirectP99MarginMs;
    return TableRow{name, text, target, met ? Verdict::Met : Verdict::Missed};
}

}  // namespace bench
