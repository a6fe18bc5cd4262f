#include "bench/usb_readers.h"

#include <thread>

#include "bench/bench_env.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"
#include "quarlex_sim.h"

namespace bench {

namespace {

constexpr uint32_t kDirectBatch = 50;
constexpr int kReadBufferBytes = 2048;
constexpr uint32_t kTakeFrameWaitMs = 1000;

uint32_t NowUs32() { return static_cast<uint32_t>(plat::MonotonicMicroseconds()); }

// Bus time stamps are 32-bit microseconds: the difference is taken
// unsigned, then read signed.
int32_t LatencyUs(const BusClock& clock, uint32_t timestamp) {
    return static_cast<int32_t>(NowUs32() - clock.offsetUs - timestamp);
}

// The receive layout starts with the time stamp, most significant byte first.
uint32_t StampOf(const char* message) {
    auto byte = [message](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(message[i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

void ReadClient(int16_t client, uint32_t expected, uint32_t start, uint32_t deadlineMs, const BusClock& clock,
                ReaderResult* result) {
    char buffer[kReadBufferBytes];
    result->latencyUs.reserve(expected);
    while (result->frames < expected && plat::TickCount() - start < deadlineMs) {
        int16_t rc = RP1210_ReadMessage(client, buffer, sizeof buffer, 0);
        // A read that reports the queue's overflow still hands over the
        // oldest message: what was lost is what the full queue dropped.
        if (rc > 0 || rc == -ERR_RX_QUEUE_FULL) {
            ++result->frames;
            if (rc > 0) result->latencyUs.push_back(LatencyUs(clock, StampOf(buffer)));
        } else {
            plat::SleepMs(1);
        }
    }
}

void ReadDirect(const DirectChannel& direct, uint32_t expected, uint32_t start, uint32_t deadlineMs,
                const BusClock& clock, ReaderResult* result) {
    static thread_local PASSTHRU_MSG batch[kDirectBatch];
    result->latencyUs.reserve(expected);
    while (result->frames < expected && plat::TickCount() - start < deadlineMs) {
        uint32_t count = kDirectBatch;
        int32_t status = Sim().ReadMsgs(direct.channel, batch, &count, 0);
        if (status != STATUS_NOERROR && status != ERR_BUFFER_OVERFLOW) count = 0;
        for (uint32_t i = 0; i < count; ++i) result->latencyUs.push_back(LatencyUs(clock, batch[i].Timestamp));
        result->frames += count;
        if (count < kDirectBatch) plat::SleepMs(1);
    }
}

}  // namespace

BusClock CalibrateBusClock(uint32_t bus) {
    BusClock clock;
    Sim().ClearBusFrames(bus);
    uint64_t before = plat::MonotonicMicroseconds();
    InjectFrames(bus, 1);
    uint64_t after = plat::MonotonicMicroseconds();
    static QSIM_FRAME frame;
    if (Sim().TakeBusFrame(bus, &frame, kTakeFrameWaitMs) != STATUS_NOERROR) return clock;
    clock.offsetUs = static_cast<uint32_t>((before + after) / 2) - frame.Timestamp;
    clock.known = true;
    return clock;
}

std::string ConnectPassingClients(int count, std::vector<int16_t>* clients) {
    char none[1] = {0};
    for (int i = 0; i < count; ++i) {
        int16_t id = RP1210_ClientConnect(0, 1, "CAN:Baud=1000", 0, 0, 0);
        if (id < 10) return "client " + std::to_string(i + 1) + " (connect answered " + std::to_string(id) + ")";
        int16_t rc = RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, id, none, 0);
        if (rc != 0) return "pass-all filters (answered " + std::to_string(rc) + ")";
        clients->push_back(id);
    }
    return "";
}

DirectChannel OpenDirectChannel() {
    DirectChannel direct;
    if (Sim().Open(nullptr, &direct.device) != STATUS_NOERROR) return direct;
    if (Sim().Connect(direct.device, CAN, CAN_29BIT_ID, 1000000, &direct.channel) != STATUS_NOERROR) {
        Sim().Close(direct.device);
        return direct;
    }
    PASSTHRU_MSG mask = {}, pattern = {};
    mask.ProtocolID = pattern.ProtocolID = CAN;
    mask.TxFlags = pattern.TxFlags = CAN_29BIT_ID;
    mask.DataSize = pattern.DataSize = 4;
    uint32_t filter = 0;
    direct.ok = Sim().StartMsgFilter(direct.channel, PASS_FILTER, &mask, &pattern, nullptr, &filter) == STATUS_NOERROR;
    if (!direct.ok) Sim().Close(direct.device);
    return direct;
}

void CloseDirectChannel(const DirectChannel& direct) {
    if (direct.ok) Sim().Close(direct.device);
}

void DrainDirectChannel(const DirectChannel& direct) {
    static PASSTHRU_MSG batch[kDirectBatch];
    uint32_t count = kDirectBatch;
    while (count == kDirectBatch) {
        count = kDirectBatch;
        if (Sim().ReadMsgs(direct.channel, batch, &count, 0) != STATUS_NOERROR) break;
    }
}

std::vector<ReaderResult> RunReaders(const std::vector<int16_t>& clients, const DirectChannel* direct,
                                     const std::string& log, uint32_t frames, uint32_t deadlineMs,
                                     const BusClock& clock) {
    std::vector<ReaderResult> results(clients.size() + (direct != nullptr ? 1 : 0));
    uint32_t start = plat::TickCount();
    Sim().Replay(QSIM_BUS_CAN1, log.c_str(), 0, 0, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back(ReadClient, clients[i], frames, start, deadlineMs, clock, &results[i]);
    if (direct != nullptr) threads.emplace_back(ReadDirect, *direct, frames, start, deadlineMs, clock, &results.back());
    for (std::thread& thread : threads) thread.join();
    return results;
}

}  // namespace bench
