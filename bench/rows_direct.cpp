// Direct J2534 row: frames per second through the RP1210 path against an
// application that reads the same QuarlexSim traffic itself with
// PassThruReadMsgs, one message per call.
#include "bench/bench_env.h"
#include "bench/gbench_side.h"
#include "bench/rows.h"
#include "bench/session.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

int16_t gClient = -1;
uint32_t gDirectDevice = 0;
uint32_t gDirectChannel = 0;

// Both readers see every injected frame; each side first empties its own
// queue of what arrived during the other side's round.
void DrainDirect() {
    static PASSTHRU_MSG batch[50];
    uint32_t count = 50;
    while (count == 50) {
        count = 50;
        if (Sim().ReadMsgs(gDirectChannel, batch, &count, 0) != STATUS_NOERROR) break;
    }
}

void BM_ReadThroughRP1210(benchmark::State& state) {
    DrainClient(gClient);
    InjectFrames(QSIM_BUS_CAN1, static_cast<uint32_t>(state.max_iterations));
    WaitTwoTicks();
    char buffer[kReadBufferSize];
    for (auto _ : state) {
        if (RP1210_ReadMessage(gClient, buffer, sizeof buffer, 0) <= 0) {
            state.SkipWithError("the queue ran empty");
            break;
        }
    }
}

void BM_ReadThroughPassThru(benchmark::State& state) {
    DrainDirect();
    InjectFrames(QSIM_BUS_CAN1, static_cast<uint32_t>(state.max_iterations));
    static PASSTHRU_MSG msg;
    for (auto _ : state) {
        uint32_t count = 1;
        if (Sim().ReadMsgs(gDirectChannel, &msg, &count, 0) != STATUS_NOERROR || count != 1) {
            state.SkipWithError("the channel ran empty");
            break;
        }
    }
}

Side gRP1210, gPassThru;

// The application's own channel on a second device of the same vehicle,
// passing every extended frame.
bool OpenDirectChannel() {
    if (Sim().Open(nullptr, &gDirectDevice) != STATUS_NOERROR) return false;
    if (Sim().Connect(gDirectDevice, CAN, CAN_29BIT_ID, 1000000, &gDirectChannel) != STATUS_NOERROR) return false;
    static PASSTHRU_MSG mask, pattern;
    mask = PASSTHRU_MSG{};
    pattern = PASSTHRU_MSG{};
    mask.ProtocolID = pattern.ProtocolID = CAN;
    mask.TxFlags = pattern.TxFlags = CAN_29BIT_ID;
    mask.DataSize = pattern.DataSize = 4;
    uint32_t filter = 0;
    return Sim().StartMsgFilter(gDirectChannel, PASS_FILTER, &mask, &pattern, nullptr, &filter) == STATUS_NOERROR;
}

}  // namespace

void RegisterDirectBenchmarks(const Options& options) {
    gRP1210 = GoogleBenchmarkSide("ReadThroughRP1210", BM_ReadThroughRP1210, options.iterations);
    gPassThru = GoogleBenchmarkSide("ReadThroughPassThru", BM_ReadThroughPassThru, options.iterations);
}

TableRow DirectJ2534Row(const Options& options) {
    // The comparison a user makes, at an adapter's own speed, is the USB
    // direct row's; this in-process ratio is information.
    const char name[] = "direct J2534 in process (RP1210 frames/s / PassThru frames/s)";
    const char target[] = "information";
    PinForHandOff(StartDriverWithWorker());
    gClient = ConnectClient(1, "CAN:Baud=1000");
    std::string missing = gClient >= 10 ? ReceiveMissing(gClient, QSIM_BUS_CAN1) : "a CAN client on QuarlexSim";
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        if (OpenDirectChannel()) {
            // Seconds per PassThru frame / seconds per RP1210 frame = ratio of the rates.
            PairedResult result = RunPaired(options.rounds, gPassThru, gRP1210);
            row.measured = FormatPairedTimes(result, "PassThru", "RP1210");
            row.verdict = Verdict::Information;
        } else {
            row.measured = "the application's own QuarlexSim channel did not open";
            row.verdict = Verdict::Missed;
        }
        Sim().Close(gDirectDevice);
    }
    UnpinAfterHandOff();
    StopDriver();
    return row;
}

}  // namespace bench
