#include "bench/traffic.h"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench/bench_env.h"
#include "bench/session.h"
#include "common/candump_line.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

// The first frame's wall time: 14 November 2023, as a recording of today would have.
constexpr uint64_t kLogStartUs = 1700000000ull * 1000000;

}  // namespace

std::string WriteNumberedLog(const char* fileName, uint32_t count, uint32_t framesPerSecond) {
    std::string path = ScratchPath(fileName);
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return path;
    const uint32_t spacingUs = 1000000 / framesPerSecond;
    for (uint32_t i = 0; i < count; ++i) {
        // PGN 0xFEF1 from source address i, the frame's number in its first four bytes.
        candump::Frame frame;
        frame.id = 0x18FEF100 | (i & 0xFF);
        frame.extended = true;
        frame.length = 8;
        frame.data = {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i), 0, 0, 0, 0};
        std::string line = candump::FormatLine(frame, kLogStartUs + uint64_t(i) * spacingUs, "can0");
        std::fputs(line.c_str(), file);
    }
    std::fclose(file);
    return path;
}

std::string WriteSaturatedLog(const char* fileName, uint32_t count) {
    return WriteNumberedLog(fileName, count, kSaturatedFramesPerSecond);
}

std::vector<uint32_t> DrainWithThreads(const std::vector<int16_t>& clients, uint32_t expected, uint32_t deadlineMs) {
    std::vector<uint32_t> counts(clients.size(), 0);
    std::vector<std::thread> threads;
    uint32_t start = plat::TickCount();
    for (size_t i = 0; i < clients.size(); ++i) {
        threads.emplace_back([&, i] {
            char buffer[kReadBufferSize];
            while (counts[i] < expected && plat::TickCount() - start < deadlineMs) {
                int16_t rc = RP1210_ReadMessage(clients[i], buffer, sizeof buffer, 0);
                // A read that reports the queue's overflow still hands over
                // the oldest message: what was lost is what the full queue
                // dropped, not that one.
                if (rc > 0 || rc == -ERR_RX_QUEUE_FULL) {
                    ++counts[i];
                } else {
                    plat::SleepMs(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return counts;
}

}  // namespace bench
