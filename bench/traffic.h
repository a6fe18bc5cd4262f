// Timed bus traffic for the rows: a candump log of a saturated 1 Mbit/s
// channel, replayed by QuarlexSim, and reader threads that drain clients.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Extended frames with 8 data bytes at 1 Mbit/s: about 8,000 frames/s.
constexpr uint32_t kSaturatedFramesPerSecond = 8000;

// Writes a candump -l log of `count` extended 8-byte frames (PGN 0xFEF1, the
// frame's number in its first four bytes), `framesPerSecond` apart, and
// returns its path.
std::string WriteNumberedLog(const char* fileName, uint32_t count, uint32_t framesPerSecond);
// The same at the rate of a saturated 1 Mbit/s channel (125 us apart).
std::string WriteSaturatedLog(const char* fileName, uint32_t count);

// One thread per client reading non-blocking until it has `expected`
// messages or `deadlineMs` has passed (a millisecond's sleep when the queue
// is empty). Returns the number each client read, the reads that report an
// overflow of its queue included.
std::vector<uint32_t> DrainWithThreads(const std::vector<int16_t>& clients, uint32_t expected, uint32_t deadlineMs);

}  // namespace bench
