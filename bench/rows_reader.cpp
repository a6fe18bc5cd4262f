// One-reader rows: what one client reads from a saturated channel against
// the limit of a read (a yield and a pure-spin round trip), and four saturated channels drained by one reader
// thread each without loss.
#include <algorithm>
#include <cstdio>

#include "bench/bench_env.h"
#include "bench/gbench_side.h"
#include "bench/rows.h"
#include "bench/session.h"
#include "bench/traffic.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

int16_t gReader = -1;
// Frames/s of one reader, in units of 1 / (yield + pure-spin round trip).
constexpr double kOneReaderLeast = 0.5;

// The channel carries line-rate traffic from a looping replay the whole time;
// on top of it a backlog keeps the queue from running empty, so every
// iteration reads one frame. Where the reader falls behind the line rate (a
// sanitizer build), a read that reports the full queue still takes a frame.
void BM_ReadSaturatedChannel(benchmark::State& state) {
    DrainClient(gReader);
    InjectFrames(QSIM_BUS_CAN1, static_cast<uint32_t>(state.max_iterations));
    WaitTwoTicks();
    char buffer[kReadBufferSize];
    for (auto _ : state) {
        int16_t rc = RP1210_ReadMessage(gReader, buffer, sizeof buffer, 0);
        if (rc <= 0 && rc != -ERR_RX_QUEUE_FULL) {
            state.SkipWithError("the queue ran empty");
            break;
        }
    }
}

Side gRead;

// Four clients, each on its own J2534 channel: both CAN pairs of two
// adapters. Each pair carries line-rate traffic, seen by one channel of each
// adapter.
const char* const kFourProtocols[] = {"CAN:Baud=1000", "CAN:Baud=1000,Channel=2"};
const int16_t kFourDevices[] = {1, 9};

std::string ConnectFour(std::vector<int16_t>* clients) {
    for (int16_t device : kFourDevices) {
        for (const char* protocol : kFourProtocols) {
            int16_t id = ConnectClient(device, protocol);
            if (id < 10)
                return std::string("a client on ") + protocol + " (connect answered " + std::to_string(id) + ")";
            clients->push_back(id);
        }
    }
    return ReceiveMissingAll(*clients, QSIM_BUS_CAN1);
}

}  // namespace

void RegisterReaderBenchmarks(const Options& options) {
    gRead = GoogleBenchmarkSide("ReadSaturatedChannel", BM_ReadSaturatedChannel, options.iterations);
}

TableRow OneReaderRow(const Options& options) {
    const char name[] = "one reader (frames/s x (yield + pure-spin round trip))";
    const char target[] = "at least 0.5";
    PinForHandOff(StartDriverWithWorker());
    gReader = ConnectClient(1, "CAN:Baud=1000");
    std::string missing = gReader >= 10 ? ReceiveMissing(gReader, QSIM_BUS_CAN1) : "a CAN client on QuarlexSim";
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        std::string log = WriteSaturatedLog("saturated-loop.log", kSaturatedFramesPerSecond / 10);
        Sim().Replay(QSIM_BUS_CAN1, log.c_str(), 0, QSIM_REPLAY_LOOP, nullptr);
        // The limit of a read / seconds per frame read = frames/s x limit.
        PairedResult result = RunPaired(options.rounds, YieldPlusRoundTripSide(), gRead);
        Sim().StopReplay(QSIM_BUS_CAN1);
        row.measured = FormatPairedTimes(result, "yield + round trip", "per frame");
        row.verdict = result.ratio.count > 0 && result.ratio.median >= kOneReaderLeast ? Verdict::Met : Verdict::Missed;
    }
    UnpinAfterHandOff();
    StopDriver();
    return row;
}

TableRow FourChannelsRow(const Options& options) {
    const char name[] = "one reader: 4 channels x 8,000 frames/s";
    const char target[] = "0 lost";
    StartDriverWithWorker();
    std::vector<int16_t> clients;
    std::string missing = ConnectFour(&clients);
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        for (int16_t id : clients) DrainClient(id);
        uint32_t frames = kSaturatedFramesPerSecond * options.roundMs / 1000;
        std::string log = WriteSaturatedLog("saturated-round.log", frames);
        uint32_t worst = 0;
        for (int round = 0; round < options.trafficRounds; ++round) {
            Sim().Replay(QSIM_BUS_CAN1, log.c_str(), 0, 0, nullptr);
            Sim().Replay(QSIM_BUS_CAN2, log.c_str(), 0, 0, nullptr);
            std::vector<uint32_t> got = DrainWithThreads(clients, frames, options.roundMs + 2000);
            for (uint32_t count : got) worst = std::max(worst, frames - std::min(frames, count));
        }
        char text[160];
        std::snprintf(text, sizeof text, "%u lost at most per channel and round (%u frames each, %d rounds)", worst,
                      frames, options.trafficRounds);
        row.measured = text;
        row.verdict = worst == 0 ? Verdict::Met : Verdict::Missed;
    }
    StopDriver();
    return row;
}

}  // namespace bench
