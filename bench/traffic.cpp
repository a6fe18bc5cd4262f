#include "bench/traffic.h"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench/bench_env.h"
#include "bench/session.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace bench {

std::string WriteSaturatedLog(const char* fileName, uint32_t count) {
    std::string path = ScratchPath(fileName);
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return path;
    const uint32_t spacingUs = 1000000 / kSaturatedFramesPerSecond;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t us = uint64_t(i) * spacingUs;
        std::fprintf(file, "(%llu.%06llu) can0 18FEF1%02X#%08X00000000\n", 1700000000ull + us / 1000000,
                     static_cast<unsigned long long>(us % 1000000), i & 0xFF, i);
    }
    std::fclose(file);
    return path;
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
