// The limit of a hand-off on this machine: a round trip of two threads on
// the caller's and the answering CPU that only spin on two shared words, no
// kernel call and no queue. It is what moving a request to another CPU and
// its answer back costs in the hardware alone. Beside it the yield that the
// driver's read loop makes before each hand-off: the limit of a read is the
// two together.
#include <atomic>
#include <thread>

#include "bench/affinity.h"
#include "bench/gbench_side.h"
#include "bench/rows.h"
#include "platform/platform.h"

namespace bench {

namespace {

// Each word on a cache line of its own, so that only the hand-over moves lines.
struct alignas(64) Word {
    std::atomic<uint64_t> value{0};
};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The answering thread copies every new request number to the answer word
// until it is told to stop.
void Echo(Word* request, Word* answer, std::atomic<bool>* stop, int cpu) {
    PinThread(0, cpu);
    uint64_t seen = 0;
    while (!stop->load(std::memory_order_relaxed)) {
        uint64_t now = request->value.load(std::memory_order_acquire);
        if (now != seen) {
            seen = now;
            answer->value.store(now, std::memory_order_release);
        } else {
            Pause();
        }
    }
}

void BM_PureSpinRoundTrip(benchmark::State& state) {
    Word request, answer;
    std::atomic<bool> stop{false};
    std::thread echo(Echo, &request, &answer, &stop, HandOffPlacement().answerCpu);
    // One round trip before the timing, so that the echo thread is running.
    request.value.store(1, std::memory_order_release);
    while (answer.value.load(std::memory_order_acquire) != 1) Pause();
    uint64_t number = 1;
    for (auto _ : state) {
        ++number;
        request.value.store(number, std::memory_order_release);
        while (answer.value.load(std::memory_order_acquire) != number) Pause();
    }
    stop.store(true, std::memory_order_relaxed);
    echo.join();
}

// What the driver's read loop gives up before every hand-off: the rest of
// its time slice (sched_yield, Sleep(0)), on the caller's CPU.
void BM_Yield(benchmark::State& state) {
    PinThread(0, HandOffPlacement().callerCpu);
    for (auto _ : state) plat::YieldThread();
}

Side gLimit, gYield;

}  // namespace

void RegisterLimitBenchmark(const Options& options) {
    gLimit = GoogleBenchmarkSide("PureSpinRoundTrip", BM_PureSpinRoundTrip, options.iterations);
    gYield = GoogleBenchmarkSide("Yield", BM_Yield, options.iterations);
}

Side PureSpinRoundTripSide() { return gLimit; }

Side YieldSide() { return gYield; }

Side YieldPlusRoundTripSide() {
    return [] {
        double yield = gYield(), roundTrip = gLimit();
        return yield < 0 || roundTrip < 0 ? -1.0 : yield + roundTrip;
    };
}

}  // namespace bench
