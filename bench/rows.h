// The rows of the benchmark table, one file each.
#pragma once

#include <cstdint>

#include "bench/affinity.h"
#include "bench/table.h"

namespace bench {

struct Options {
    int rounds = 21;             // rounds of each paired ratio
    int64_t iterations = 400;    // calls per round of a Google Benchmark side
    uint32_t roundMs = 1000;     // length of a round of timed bus traffic
    int trafficRounds = 5;       // rounds of the rows that replay timed traffic
    uint32_t usbRoundMs = 3000;  // length of a round of the USB rows
    int usbRounds = 3;           // rounds of each set-up of the USB rows
};

// The short run that only shows that a program works (--quick).
constexpr Options kQuickOptions{3, 50, 100, 2, 200, 1};

// The rows register their Google Benchmarks first, then run.
void RegisterHandoffBenchmarks(const Options& options);
void RegisterReaderBenchmarks(const Options& options);
void RegisterDirectBenchmarks(const Options& options);
void RegisterLimitBenchmark(const Options& options);

// The bare post-and-semaphore round trip (seconds per call), shared by the
// rows that compare with it.
Side BareRoundTripSide();
// The limit of a hand-off: a pure-spin round trip of two threads on the
// two CPUs of PinForHandOff (seconds per round trip).
Side PureSpinRoundTripSide();
// The yield of the calling thread (sched_yield, Sleep(0)) on the caller's CPU,
// and the limit of a read: that yield plus the pure-spin round trip, both
// measured in the same round (seconds).
Side YieldSide();
Side YieldPlusRoundTripSide();
// Places the calling thread and the worker (kernel thread id) on two fixed
// CPUs, and the bare side's echo thread with the worker (bench/affinity.h).
void PinForHandOff(int worker);
void UnpinAfterHandOff();
// The two CPUs of the hand-off rows while they are pinned.
Placement HandOffPlacement();

TableRow HandoffLimitRow(const Options& options);
TableRow HandoffRow(const Options& options);
TableRow WorkerCallRow(const Options& options);
TableRow OneReaderRow(const Options& options);
TableRow FourChannelsRow(const Options& options);
TableRow DirectJ2534Row(const Options& options);
TableRow SharingRow(const Options& options);
TableRow MemoryRow(const Options& options);
TableRow IdleRow(const Options& options);
TableRow BamRow(const Options& options);
TableRow RtsCtsRow(const Options& options);
// Pacing under load (bench/rows_pacing.cpp): BAM gaps and a claim's time
// while other clients poll the driver.
TableRow BamEightPollingRow(const Options& options);
TableRow BamSixteenPollingRow(const Options& options);
TableRow ClaimUnderLoadRow(const Options& options);
// The same with every PassThru call of QuarlexSim taking 0.5 ms, as an
// adapter's library behind USB does: how many polling clients the worker
// serves before the BAM's gaps leave 50..200 ms, and a claim's time.
TableRow PacingUsbRow(const Options& options);
// Adapters behind USB (bench/rows_usb.cpp): 1, 4, 8 and 16 polling clients
// on a saturated channel at 0.1, 0.5 and 2 ms per PassThru call; the time
// from the bus to the application beside a direct J2534 reader; one client
// against that reader at 0.5 ms per call.
TableRow UsbPollingRow(const Options& options, uint32_t latencyUs);
TableRow UsbPolling100Row(const Options& options);
TableRow UsbPolling500Row(const Options& options);
TableRow UsbPolling2000Row(const Options& options);
TableRow BusLatencyRow(const Options& options);
TableRow DirectUsbRow(const Options& options);
TableRow UsbSenderRow(const Options& options);
// A serial adapter (bench/rows_serial.cpp): one client over QuarlexSerial on
// QuarlexSim's SLCAN bridge on a pseudo-terminal, at the line rates of S8 and
// S5, and the time from the line to RP1210_ReadMessage.
TableRow SerialRateS8Row(const Options& options);
TableRow SerialRateS5Row(const Options& options);
TableRow SerialLatencyRow(const Options& options);

}  // namespace bench
