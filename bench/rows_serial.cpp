// Serial adapter rows: one RP1210 client on QUARLEX over QuarlexSerial, whose
// port is QuarlexSim's SLCAN bridge on a pseudo-terminal (the adapter's side
// of the line). Sustained frames/s from the adapter to the client at the line
// rate of S8 (1 Mbit/s) and of S5 (250 kbit/s), with the frames lost or out
// of order; and the time from a frame on the line to RP1210_ReadMessage
// returning it (median and p99).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "bench/rows.h"
#include "bench/session.h"
#include "bench/traffic.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int16_t kSerialDevice = 11;  // QuarlexSerial's device (config/QUARLEX.INI)
// Extended 8-byte frames at the line rate: about 8,000 frames/s at 1 Mbit/s
// and 2,000 at 250 kbit/s.
constexpr uint32_t kFramesPerSecondS8 = 8000;
constexpr uint32_t kFramesPerSecondS5 = 2000;
// After the last frame of a round is on the line, the time the client has to
// read the rest.
constexpr uint32_t kDrainGraceMs = 2000;
constexpr int kLatencySamplesPerRound = 10;
constexpr uint32_t kLatencyWaitMs = 1000;
// CAN receive layout: time stamp (4), type (1), identifier (4), data; the
// frame's sequence number in its first four data bytes.
constexpr size_t kSequenceAt = 9;

const char kNeeds[] = "QuarlexSerial, a pseudo-terminal and the driver's CAN traffic";

// QUARLEX.INI with QuarlexSerial's device, put back after the rows.
class SerialIni {
  public:
    SerialIni() : path_(ScratchPath("windows/QUARLEX.INI")) {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        saved_ = text.str();
        std::ofstream(path_) << "[VendorInformation]\nDebugLevel=0\nDevices=11\n"
                                "[DeviceInformation11]\nDeviceID=11\n"
                                "DeviceDescription=QUARLEX QuarlexSerial, an SLCAN adapter on a serial port\n"
                                "DeviceName=QuarlexSerial\nDeviceParams=J2534 QuarlexSerial by QUARLEX\n";
    }
    ~SerialIni() { std::ofstream(path_) << saved_; }

  private:
    std::string path_, saved_;
};

// The bridge on a new pseudo-terminal and QuarlexSerial registered with it as
// its port; "" or what is missing.
std::string StartAdapter() {
    if (std::string(QSERIAL_LIBRARY).empty()) return "QuarlexSerial (not built)";
    plat::Library sim = plat::LoadSharedLibrary(QSIM_LIBRARY);
    using StartPty = int32_t(PTAPI*)(uint32_t, char*);
    auto start = sim ? reinterpret_cast<StartPty>(plat::FindLibrarySymbol(sim, "QSim_StartSlcanPty")) : nullptr;
    char path[QSIM_PTY_PATH_SIZE] = {};
    bool started = start != nullptr && start(QSIM_BUS_CAN1, path) == STATUS_NOERROR;
    if (sim) plat::FreeSharedLibrary(sim);  // the environment keeps it loaded
    if (!started) return "QuarlexSim's SLCAN bridge on a pseudo-terminal";
    std::ofstream(ScratchPath("home/.passthru/quarlexserial.json"))
        << "{\"NAME\": \"QuarlexSerial\", \"VENDOR\": \"QUARLEX\", \"FUNCTION_LIB\": \"" QSERIAL_LIBRARY
           "\", \"PORT\": \""
        << path << "\"}";
    return "";
}

// A fresh driver, the adapter, and one pass-all CAN client at the protocol
// string's rate; the client id, or -1 with what is missing in `missing`.
int16_t ConnectSerialClient(const char* protocol, std::string* missing) {
    StartDriverWithWorker();
    *missing = StartAdapter();
    if (!missing->empty()) return -1;
    int16_t client = ConnectClient(kSerialDevice, protocol);
    if (client < 10) {
        *missing = std::string("a client on QuarlexSerial (") + protocol + " answered " + std::to_string(client) + ")";
        return -1;
    }
    *missing = ReceiveMissing(client, QSIM_BUS_CAN1);
    DrainClient(client);
    return missing->empty() ? client : -1;
}

uint32_t SequenceOf(const char* m) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(m[kSequenceAt + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

struct RoundResult {
    uint32_t received = 0, lost = 0, outOfOrder = 0;
    double seconds = 0;
};

// Reads until every frame of the round came or the grace after its last has
// passed; counts what came, what did not and what came out of order.
RoundResult ReadRound(int16_t client, uint32_t count, uint32_t framesPerSecond) {
    RoundResult r;
    std::vector<bool> seen(count, false);
    uint32_t next = 0;
    char buffer[kReadBufferSize];
    auto start = Clock::now();
    auto end = start + std::chrono::milliseconds(uint64_t(count) * 1000 / framesPerSecond + kDrainGraceMs);
    auto last = start;
    while (r.received < count && Clock::now() < end) {
        int16_t n = RP1210_ReadMessage(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            plat::YieldThread();
            continue;
        }
        if (size_t(n) < kSequenceAt + 4) continue;
        uint32_t seq = SequenceOf(buffer);
        if (seq >= count || seen[seq]) continue;
        seen[seq] = true;
        ++r.received;
        if (seq < next) ++r.outOfOrder;
        next = std::max(next, seq + 1);
        last = Clock::now();
    }
    r.lost = count - r.received;
    r.seconds = std::chrono::duration<double>(last - start).count();
    return r;
}

TableRow RateRow(const Options& options, const char* name, const char* protocol, uint32_t framesPerSecond) {
    const std::string target = "0 frames lost or out of order at " + std::to_string(framesPerSecond) + " frames/s";
    SerialIni ini;
    std::string missing;
    int16_t client = ConnectSerialClient(protocol, &missing);
    TableRow row = NotAvailableRow(name, target, missing.empty() ? kNeeds : missing);
    if (client >= 10) {
        uint32_t count = std::max<uint32_t>(1, framesPerSecond * options.roundMs / 1000);
        std::string log = WriteNumberedLog("serial-rate.log", count, framesPerSecond);
        std::vector<double> rates;
        uint32_t lost = 0, outOfOrder = 0;
        for (int round = 0; round < options.trafficRounds; ++round) {
            Sim().Replay(QSIM_BUS_CAN1, log.c_str(), 0, 0, nullptr);
            RoundResult r = ReadRound(client, count, framesPerSecond);
            Sim().StopReplay(QSIM_BUS_CAN1);
            DrainClient(client);
            rates.push_back(r.seconds > 0 ? r.received / r.seconds : 0);
            lost += r.lost;
            outOfOrder += r.outOfOrder;
        }
        std::sort(rates.begin(), rates.end());
        char text[200];
        std::snprintf(text, sizeof text, "%.0f frames/s (median of %d rounds of %u); %u lost, %u out of order",
                      rates[rates.size() / 2], options.trafficRounds, unsigned(count), unsigned(lost),
                      unsigned(outOfOrder));
        row.measured = text;
        row.verdict = lost == 0 && outOfOrder == 0 ? Verdict::Met : Verdict::Missed;
    }
    StopDriver();
    return row;
}

}  // namespace

TableRow SerialRateS8Row(const Options& options) {
    return RateRow(options, "serial adapter on a pty, S8 (frames/s to one client)", "CAN:Baud=1000",
                   kFramesPerSecondS8);
}

TableRow SerialRateS5Row(const Options& options) {
    return RateRow(options, "serial adapter on a pty, S5 (frames/s to one client)", "CAN:Baud=250", kFramesPerSecondS5);
}

// One frame at a time: put on the bus (the bridge writes its line at once),
// then read by polling RP1210_ReadMessage, as applications do.
TableRow SerialLatencyRow(const Options& options) {
    const char name[] = "serial adapter on a pty, line to RP1210_ReadMessage";
    const char target[] = "median and p99 (information)";
    SerialIni ini;
    std::string missing;
    int16_t client = ConnectSerialClient("CAN:Baud=500", &missing);
    TableRow row = NotAvailableRow(name, target, missing.empty() ? kNeeds : missing);
    if (client >= 10) {
        std::vector<double> us;
        uint32_t missed = 0;
        char buffer[kReadBufferSize];
        const int samples = options.rounds * kLatencySamplesPerRound;
        for (int i = 0; i < samples; ++i) {
            uint32_t seq = 0x10000u + uint32_t(i);
            auto start = Clock::now();
            InjectFrames(QSIM_BUS_CAN1, 1, seq);
            auto end = start + std::chrono::milliseconds(kLatencyWaitMs);
            bool got = false;
            while (!got && Clock::now() < end) {
                int16_t n = RP1210_ReadMessage(client, buffer, sizeof buffer, 0);
                got = n >= int16_t(kSequenceAt + 4) && SequenceOf(buffer) == seq;
            }
            if (got)
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            else
                ++missed;
        }
        std::sort(us.begin(), us.end());
        if (!us.empty()) {
            char text[160];
            std::snprintf(text, sizeof text, "median %.0f us, p99 %.0f us (%zu frames, %u not read within %u ms)",
                          us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.size(),
                          unsigned(missed), unsigned(kLatencyWaitMs));
            row.measured = text;
            row.verdict = missed == 0 ? Verdict::Information : Verdict::Missed;
        }
    }
    StopDriver();
    return row;
}

}  // namespace bench
