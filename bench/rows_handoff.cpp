// Hand-off rows: a non-blocking RP1210_ReadMessage of a waiting message
// against the limit of the machine (the yield of the read loop and a
// pure-spin round trip between the same two CPUs), and, for information, that read and a call the worker answers
// at once against the bare post-and-semaphore round trip of the same
// platform layer.
#include <atomic>

#include "bench/affinity.h"
#include "bench/bench_env.h"
#include "bench/gbench_side.h"
#include "bench/rows.h"
#include "bench/session.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

constexpr uint32_t kRoundTrip = plat::kUserMessageBase + 0x60;
constexpr uint32_t kStop = plat::kUserMessageBase + 0x61;

Placement gPlacement;

// A thread that releases the semaphore whose handle each message carries, at
// the worker's priority.
struct EchoThread {
    uint32_t id = 0;
    plat::ThreadHandle handle = nullptr;
    std::atomic<bool> ready{false};

    static uint32_t Main(void* param) {
        auto* self = static_cast<EchoThread*>(param);
        PinThread(0, gPlacement.answerCpu);
        plat::EnsureMessageQueue();
        self->ready = true;
        for (;;) {
            plat::ThreadMessage msg{};
            if (plat::GetThreadMessage(&msg) <= 0) return 0;
            if (msg.message == kStop) return 1;
            if (msg.message == kRoundTrip)
                plat::ReleaseSemaphoreObject(reinterpret_cast<plat::Semaphore>(msg.lParam), 1);
        }
    }
};

// What one exported call is made of: a semaphore created, a thread message
// posted, the other thread releasing the semaphore, the wait, the close.
void BM_BareRoundTrip(benchmark::State& state) {
    EchoThread echo;
    echo.handle = plat::CreateWorkerThread(&EchoThread::Main, &echo, &echo.id);
    plat::SetThreadAboveNormal(echo.handle);
    while (!echo.ready) plat::SleepMs(1);
    for (auto _ : state) {
        plat::Semaphore sem = plat::CreateSemaphoreObject(0, 10);
        plat::PostToThread(echo.id, kRoundTrip, 0, reinterpret_cast<uintptr_t>(sem));
        plat::WaitSemaphoreObject(sem, 10000);
        plat::CloseSemaphoreObject(sem);
    }
    plat::PostToThread(echo.id, kStop, 0, 0);
    plat::WaitForThread(echo.handle, 10000);
    plat::CloseThreadHandle(echo.handle);
}

int16_t gReader = -1;

// Every iteration reads one message that is already in the client's queue:
// the backlog is put on the bus and moved by the tick before the timing.
void BM_ReadWaitingMessage(benchmark::State& state) {
    DrainClient(gReader);
    InjectFrames(QSIM_BUS_CAN1, static_cast<uint32_t>(state.max_iterations));
    WaitTwoTicks();
    char buffer[kReadBufferSize];
    for (auto _ : state) {
        int16_t rc = RP1210_ReadMessage(gReader, buffer, sizeof buffer, 0);
        if (rc <= 0) {
            state.SkipWithError("the queue ran empty");
            break;
        }
    }
}

// RP1210_SendQueue with a client id that is not connected: the export hands
// off without checking the id; the worker refuses it.
void BM_CallAnsweredByWorker(benchmark::State& state) {
    PASSTHRU_MSG msg = {};
    for (auto _ : state) {
        int16_t rc = RP1210_SendQueue(25, 1, &msg);
        if (rc != ERR_CLIENT_DISCONNECTED) {
            state.SkipWithError("unexpected result");
            break;
        }
    }
}

Side gBare, gRead, gCall;

const char kLimitTarget[] = "at most 2";
constexpr double kLimitMost = 2.0;
const char kInformation[] = "information";

// A driver with one CAN client that can read; "" or what it lacks.
std::string ReaderSetUp() {
    PinForHandOff(StartDriverWithWorker());
    gReader = ConnectClient(1, "CAN:Baud=1000");
    return gReader >= 10 ? ReceiveMissing(gReader, QSIM_BUS_CAN1) : "a CAN client on QuarlexSim";
}

void ReaderTearDown() {
    UnpinAfterHandOff();
    StopDriver();
}

}  // namespace

void RegisterHandoffBenchmarks(const Options& options) {
    gBare = GoogleBenchmarkSide("BareRoundTrip", BM_BareRoundTrip, options.iterations);
    gRead = GoogleBenchmarkSide("ReadWaitingMessage", BM_ReadWaitingMessage, options.iterations);
    gCall = GoogleBenchmarkSide("CallAnsweredByWorker", BM_CallAnsweredByWorker, options.iterations);
}

void PinForHandOff(int worker) {
    gPlacement = ChoosePlacement();
    PinThread(0, gPlacement.callerCpu);
    PinThread(worker, gPlacement.answerCpu);
}

void UnpinAfterHandOff() {
    UnpinCallingThread();
    gPlacement = Placement{};
}

Placement HandOffPlacement() { return gPlacement; }

// Every read yields its time slice before the hand-off, as the driver's read
// loop does by design: the limit of a read is a yield and a round trip.
TableRow HandoffLimitRow(const Options& options) {
    const char name[] = "hand-off against the limit (ReadMessage / yield + pure-spin round trip)";
    std::string missing = ReaderSetUp();
    TableRow row = NotAvailableRow(name, kLimitTarget, missing);
    if (missing.empty()) {
        PairedResult result = RunPaired(options.rounds, gRead, YieldPlusRoundTripSide());
        row.measured = FormatPairedTimes(result, "read", "yield + round trip");
        row.verdict = result.ratio.count > 0 && result.ratio.median <= kLimitMost ? Verdict::Met : Verdict::Missed;
    }
    ReaderTearDown();
    return row;
}

TableRow HandoffRow(const Options& options) {
    const char name[] = "hand-off (ReadMessage / bare round trip)";
    std::string missing = ReaderSetUp();
    TableRow row = NotAvailableRow(name, kInformation, missing);
    if (missing.empty()) {
        PairedResult result = RunPaired(options.rounds, gRead, gBare);
        row.measured = FormatPairedTimes(result, "read", "bare");
        row.verdict = Verdict::Information;
    }
    ReaderTearDown();
    return row;
}

TableRow WorkerCallRow(const Options& options) {
    PinForHandOff(StartDriverWithWorker());
    PairedResult result = RunPaired(options.rounds, gCall, gBare);
    UnpinAfterHandOff();
    StopDriver();
    return TableRow{"hand-off (call answered by the worker / bare)", FormatPairedTimes(result, "call", "bare"),
                    kInformation, Verdict::Information};
}

Side BareRoundTripSide() { return gBare; }

}  // namespace bench
