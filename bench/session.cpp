#include "bench/session.h"

#include <cstring>

#include "bench/bench_env.h"
#include "bench/proc_stats.h"
#include "driver/diag/errors.h"
#include "driver/requests/tick_period.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

// What the driver answers for an operation this build does not have.
bool Unavailable(int16_t code) {
    if (code != ERR_COMMAND_NOT_SUPPORTED) return false;
    return std::strstr(ReadLastError().text, "not available") != nullptr;
}

}  // namespace

int StartDriverWithWorker() {
    StartDriver();
    std::vector<int> before = ThreadIds();
    // An id that is not connected: the export hands off, the worker refuses.
    PASSTHRU_MSG msg = {};
    RP1210_SendQueue(10, 1, &msg);
    return NewThread(before, ThreadIds());
}

int16_t ConnectClient(int16_t device, const char* protocol) {
    return RP1210_ClientConnect(0, device, protocol, 0, 0, 0);
}

std::string PassAll(int16_t client) {
    char none[1] = {0};
    int16_t rc = RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, client, none, 0);
    if (rc == 0) return "";
    if (Unavailable(rc)) return "the commands";
    return "Set All Filters States to Pass answered " + std::to_string(rc);
}

std::string ReceiveMissing(int16_t client, uint32_t bus) {
    std::string commands = PassAll(client);
    InjectFrames(bus, 1);
    WaitTwoTicks();
    char buffer[kReadBufferSize];
    int16_t rc = RP1210_ReadMessage(client, buffer, sizeof buffer, 0);
    bool noReceive = rc < 0 && Unavailable(static_cast<int16_t>(-rc));
    if (!commands.empty()) return noReceive ? commands + " and the receive side" : commands;
    if (rc > 0) return "";
    if (noReceive) return "the receive side";
    return "a read of a waiting frame answered " + std::to_string(rc);
}

std::string ReceiveMissingAll(const std::vector<int16_t>& clients, uint32_t bus) {
    std::string missing = ReceiveMissing(clients.front(), bus);
    for (size_t i = 1; missing.empty() && i < clients.size(); ++i) missing = PassAll(clients[i]);
    return missing;
}

int DrainClient(int16_t client) {
    // A read that reports a full queue has still taken its message out. The
    // bound ends the drain of a channel that delivers faster than it is read.
    constexpr int kMostReads = 8000;
    char buffer[kReadBufferSize];
    int count = 0;
    for (; count < kMostReads; ++count) {
        int16_t rc = RP1210_ReadMessage(client, buffer, sizeof buffer, 0);
        if (rc <= 0 && rc != -ERR_RX_QUEUE_FULL) break;
    }
    return count;
}

void WaitTwoTicks() { plat::SleepMs(2 * kTickPeriodMs + 10); }

}  // namespace bench
