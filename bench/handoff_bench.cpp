// What one call costs for the hand-off to the worker, against the bare
// primitives it is made of: a semaphore created, a thread message posted,
// the other thread releasing the semaphore, the wait, the close.
//
// Prints the ratio of the two at the end (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>

#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

constexpr uint32_t kRoundTrip = plat::kUserMessageBase + 0x60;
constexpr uint32_t kStop = plat::kUserMessageBase + 0x61;

// A thread that releases the semaphore whose handle each message carries.
struct EchoThread {
    uint32_t id = 0;
    plat::ThreadHandle handle = nullptr;
    std::atomic<bool> ready{false};

    static uint32_t Main(void* param) {
        auto* self = static_cast<EchoThread*>(param);
        plat::EnsureMessageQueue();
        self->ready = true;
        for (;;) {
            plat::ThreadMessage msg{};
            if (plat::GetThreadMessage(&msg) <= 0) return 0;
            if (msg.message == kStop) return 1;
            if (msg.message == kRoundTrip) plat::ReleaseSemaphoreObject(reinterpret_cast<plat::Semaphore>(msg.lParam), 1);
        }
    }
};

void BM_BarePostAndSemaphore(benchmark::State& state) {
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

// RP1210_SendQueue with a message array and a client id that is not
// connected: the export hands off without checking the id; the worker does.
void BM_SendQueueAnsweredByWorker(benchmark::State& state) {
    PASSTHRU_MSG msg = {};
    char description[80];
    RP1210_GetErrorMsg(0, description);  // start the driver outside the loop
    for (auto _ : state) {
        int16_t rc = RP1210_SendQueue(10, 1, &msg);
        if (rc != 148) state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(rc);
    }
}

BENCHMARK(BM_BarePostAndSemaphore)->UseRealTime();
BENCHMARK(BM_SendQueueAnsweredByWorker)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    DriverProcessAttach();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    DriverProcessDetach();
    double bare = 0, call = 0;
    for (const auto& [name, time] : reporter.times) {
        if (name.find("BM_BarePostAndSemaphore") == 0) bare = time;
        if (name.find("BM_SendQueueAnsweredByWorker") == 0) call = time;
    }
    if (bare > 0 && call > 0) std::printf("ratio SendQueue / bare round trip: %.2f (target: at most 1.50)\n", call / bare);
    benchmark::Shutdown();
    return 0;
}
