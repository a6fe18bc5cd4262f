// Transport rows: a BAM of n packets, its frame gaps on the simulated bus
// against the 50 to 200 ms the driver promises, and an RTS/CTS transfer of
// 1785 bytes to a prompt peer, in ticks per CTS window.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/bam_frames.h"
#include "bench/bench_env.h"
#include "bench/paired.h"
#include "bench/rows.h"
#include "bench/session.h"
#include "driver/diag/errors.h"
#include "driver/requests/tick_period.h"
#include "quarlex_j1939.h"
#include "quarlex_rp1210.h"

namespace bench {

namespace {

constexpr uint8_t kPeerAddress = 0x30;
constexpr uint8_t kTpCm = J1939_PF_TP_CM;
constexpr uint8_t kTpDt = J1939_PF_TP_DT;
constexpr uint8_t kCmRts = J1939_TP_CMD_RTS, kCmCts = J1939_TP_CMD_CTS, kCmEndOfMsgAck = J1939_TP_CMD_EOMA,
                  kCmAbort = J1939_TP_CMD_ABORT;

bool Unavailable(int16_t code) {
    return code == ERR_COMMAND_NOT_SUPPORTED && std::strstr(ReadLastError().text, "not available") != nullptr;
}

// Claims kOwnAddress for the client, waiting for the claim to finish.
std::string ClaimAddress(int16_t client) {
    char command[10] = {static_cast<char>(kOwnAddress), 1, 2, 3, 4, 5, 6, 7, static_cast<char>(0x80), 0};
    int16_t rc = RP1210_SendCommand(RP1210_Protect_J1939_Address, client, command, sizeof command);
    if (rc == 0) return "";
    if (Unavailable(rc)) return "the J1939 address claim";
    return "Protect J1939 Address answered " + std::to_string(rc);
}

// RP1210 J1939 transmit layout: PGN (3 bytes, least significant first),
// priority, source, destination, data. Non-blocking.
int16_t SendJ1939(int16_t client, uint8_t destination, uint32_t length) {
    static char message[RP1210_J1939_TX_DATA + J1939_TP_MAX_SIZE];
    message[0] = 0x00;
    message[1] = static_cast<char>(0xEF);
    message[2] = 0x00;
    message[3] = 6;
    message[4] = static_cast<char>(kOwnAddress);
    message[5] = static_cast<char>(destination);
    for (uint32_t i = 0; i < length; ++i) message[6 + i] = static_cast<char>(i);
    return RP1210_SendMessage(client, message, static_cast<int16_t>(length + 6), 0, 0);
}

// What a transfer needs: a J1939 client holding kOwnAddress. When the claim
// is missing, a send still shows whether the transport is there.
std::string TransportSetUp(int16_t* client) {
    *client = ConnectClient(1, "J1939:Baud=250");
    if (*client < 10) return "a J1939 client on QuarlexSim (connect answered " + std::to_string(*client) + ")";
    std::string missing = ClaimAddress(*client);
    if (!missing.empty()) {
        int16_t rc = SendJ1939(*client, 0xFF, 70);
        return Unavailable(rc) ? missing + " and the J1939 transport" : missing;
    }
    // Let the claim's own frames pass before the transfer's are taken.
    plat::SleepMs(300);
    Sim().ClearBusFrames(QSIM_BUS_CAN1);
    return "";
}

}  // namespace

TableRow BamRow(const Options& options) {
    const char name[] = "transport: BAM of 10 packets, frame gaps";
    const char target[] = "every gap 50 to 200 ms";
    const uint32_t packets = 10, length = packets * 7;
    StartDriverWithWorker();
    int16_t client = -1;
    std::string missing = TransportSetUp(&client);
    int16_t rc = missing.empty() ? SendJ1939(client, 0xFF, length) : 0;
    if (missing.empty() && rc != 0)
        missing = Unavailable(rc) ? "the J1939 transport" : "a BAM send (answered " + std::to_string(rc) + ")";
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        std::vector<double> gaps;
        double whole = 0;
        for (int round = 0; round < options.trafficRounds; ++round) {
            if (round > 0) SendJ1939(client, 0xFF, length);
            std::vector<uint32_t> stamps = TakeBamFrames(packets);
            if (stamps.size() != packets + 1) continue;
            for (size_t i = 1; i < stamps.size(); ++i) gaps.push_back((stamps[i] - stamps[i - 1]) / 1000.0);
            whole = std::max(whole, (stamps.back() - stamps.front()) / 1000.0);
        }
        Spread spread = Summarize(gaps);
        double low = gaps.empty() ? 0 : *std::min_element(gaps.begin(), gaps.end());
        double high = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        char text[220];
        std::snprintf(text, sizeof text,
                      "gaps %.0f..%.0f ms, median %.0f; whole transfer at most %.0f ms (promised %u..%u)", low, high,
                      spread.median, whole, 50 * packets, 200 * packets);
        row.measured = gaps.empty() ? "no complete BAM seen on the bus" : text;
        row.verdict = !gaps.empty() && low >= 50 && high <= 200 ? Verdict::Met : Verdict::Missed;
    }
    StopDriver();
    return row;
}

namespace {

void InjectCm(const unsigned char (&payload)[8]) {
    unsigned char frame[12] = {0x1C, kTpCm, kOwnAddress, kPeerAddress};
    std::memcpy(frame + 4, payload, 8);
    Sim().InjectFrame(QSIM_BUS_CAN1, CAN_29BIT_ID, frame, sizeof frame, 0);
}

// Plays the prompt peer of one RTS/CTS transfer: answers the RTS and every
// finished window at once with a CTS for the next window, and acknowledges
// the end. Returns the ticks each window took from its CTS to its last data
// frame.
std::vector<double> PlayPromptPeer(uint32_t length) {
    std::vector<double> ticks;
    uint32_t packets = (length + 6) / 7, next = 1, windowEnd = 0, ctsStamp = 0;
    QSIM_FRAME frame;
    uint32_t start = plat::TickCount();
    while (plat::TickCount() - start < 20000) {
        if (Sim().TakeBusFrame(QSIM_BUS_CAN1, &frame, 50) != STATUS_NOERROR) continue;
        bool rts = IsOwnFrame(frame, kTpCm) && frame.Data[4] == kCmRts;
        bool dt = IsOwnFrame(frame, kTpDt) && frame.Data[2] == kPeerAddress;
        if (IsOwnFrame(frame, kTpCm) && frame.Data[4] == kCmAbort) break;
        if (dt && frame.Data[4] == windowEnd) ticks.push_back((frame.Timestamp - ctsStamp) / 1000.0 / kTickPeriodMs);
        if (!rts && !(dt && frame.Data[4] == windowEnd)) continue;
        if (next > packets) {
            unsigned char ack[8] = {
                kCmEndOfMsgAck, uint8_t(length), uint8_t(length >> 8), uint8_t(packets), 0xFF, 0x00, 0xEF, 0x00};
            InjectCm(ack);
            break;
        }
        uint8_t window = rts ? std::min<uint8_t>(frame.Data[8], 255) : 16;
        if (window == 0 || window == 0xFF) window = 16;
        window = static_cast<uint8_t>(std::min<uint32_t>(window, packets - next + 1));
        unsigned char cts[8] = {kCmCts, window, uint8_t(next), 0xFF, 0xFF, 0x00, 0xEF, 0x00};
        ctsStamp = frame.Timestamp;
        InjectCm(cts);
        windowEnd = next + window - 1;
        next += window;
    }
    return ticks;
}

}  // namespace

TableRow RtsCtsRow(const Options& options) {
    const char name[] = "transport: RTS/CTS of 1785 bytes, prompt peer";
    const char target[] = "at most 2 ticks per CTS window";
    StartDriverWithWorker();
    int16_t client = -1;
    std::string missing = TransportSetUp(&client);
    int16_t rc = missing.empty() ? SendJ1939(client, kPeerAddress, J1939_TP_MAX_SIZE) : 0;
    if (missing.empty() && rc != 0)
        missing = Unavailable(rc) ? "the J1939 transport" : "an RTS/CTS send (answered " + std::to_string(rc) + ")";
    TableRow row = NotAvailableRow(name, target, missing);
    if (missing.empty()) {
        std::vector<double> ticks = PlayPromptPeer(J1939_TP_MAX_SIZE);
        Spread spread = Summarize(ticks);
        double worst = ticks.empty() ? 0 : *std::max_element(ticks.begin(), ticks.end());
        char text[200];
        std::snprintf(text, sizeof text, "%s; worst window %.1f ticks", FormatSpread(spread, "%.1f ticks").c_str(),
                      worst);
        row.measured = ticks.empty() ? "no window completed on the bus" : text;
        row.verdict = !ticks.empty() && worst <= 2.0 ? Verdict::Met : Verdict::Missed;
    }
    StopDriver();
    return row;
}

}  // namespace bench
