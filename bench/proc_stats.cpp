#include "bench/proc_stats.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench {

uint64_t ResidentBytes() {
    unsigned long size = 0, resident = 0;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    if (std::fscanf(file, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(file);
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

std::vector<int> ThreadIds() {
    std::vector<int> ids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ignored))
        ids.push_back(std::atoi(entry.path().filename().c_str()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

bool ReadSchedstat(int tid, uint64_t* ns) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    unsigned long long runNs = 0;
    bool ok = std::fscanf(file, "%llu", &runNs) == 1;
    std::fclose(file);
    *ns = runNs;
    return ok;
}

// Fields 14 and 15 of stat, after the parenthesised command name.
uint64_t ReadStatNs(int tid) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return 0;
    char text[1024] = "";
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    const char* rest = std::strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    if (rest == nullptr ||
        std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return 0;
    return (utime + stime) * 1000000000ull / static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
}

}  // namespace

uint64_t ThreadCpuNs(int tid) {
    uint64_t ns = 0;
    if (ReadSchedstat(tid, &ns)) return ns;
    return ReadStatNs(tid);
}

uint64_t ProcessCpuNs() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<uint64_t>(used.tv_sec) * 1000000000ull + static_cast<uint64_t>(used.tv_nsec);
}

int NewThread(const std::vector<int>& before, const std::vector<int>& after) {
    int found = -1;
    for (int tid : after) {
        if (std::binary_search(before.begin(), before.end(), tid)) continue;
        if (found != -1) return -1;
        found = tid;
    }
    return found;
}

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace bench
