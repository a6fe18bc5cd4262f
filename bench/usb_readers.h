// Readers of the USB rows: polling RP1210 clients and a direct J2534
// application on the same simulated adapter, each reading a saturated replay
// while every PassThru call of QuarlexSim takes as long as an adapter's
// library behind USB. Each counts what it read and how long every frame took
// from the bus to the application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// What one reader got in one round.
struct ReaderResult {
    uint32_t frames = 0;             // read, the reads that report a queue overflow included
    std::vector<int32_t> latencyUs;  // per frame read: bus time stamp to the read's return
};

// The bus clock (the PassThru time stamps) told apart from the platform's
// monotonic clock: the difference of the two, taken from a frame injected now.
struct BusClock {
    uint32_t offsetUs = 0;
    bool known = false;
};
BusClock CalibrateBusClock(uint32_t bus);

// Connects `count` CAN clients of device 1 that pass every frame; "" or what failed.
std::string ConnectPassingClients(int count, std::vector<int16_t>* clients);

// An application of its own on a second device of the same vehicle: a CAN
// channel that passes every extended frame. ok is false when it did not open.
struct DirectChannel {
    uint32_t device = 0;
    uint32_t channel = 0;
    bool ok = false;
};
DirectChannel OpenDirectChannel();
void CloseDirectChannel(const DirectChannel& direct);
// Empties the direct channel's receive buffer.
void DrainDirectChannel(const DirectChannel& direct);

// One round: the replay of `frames` saturated frames starts, one thread per
// client reads non-blocking (a millisecond's sleep when its queue is empty),
// and, when direct is given, one more thread reads the direct channel in
// batches of 50 the same way. Every reader stops when it has all frames or
// after deadlineMs. Returns the clients' results, then the direct reader's.
std::vector<ReaderResult> RunReaders(const std::vector<int16_t>& clients, const DirectChannel* direct,
                                     const std::string& log, uint32_t frames, uint32_t deadlineMs,
                                     const BusClock& clock);

}  // namespace bench
