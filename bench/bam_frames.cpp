#include "bench/bam_frames.h"

#include "bench/bench_env.h"
#include "platform/platform.h"
#include "quarlex_j1939.h"

namespace bench {

bool IsOwnFrame(const QSIM_FRAME& frame, uint8_t pduFormat) {
    return frame.Sender != QSIM_SENDER_INJECT && frame.Data[1] == pduFormat && frame.Data[3] == kOwnAddress;
}

std::vector<uint32_t> TakeBamFrames(uint32_t packets) {
    constexpr uint32_t kLongestGapMs = 200;  // J1939-21 between BAM packets
    std::vector<uint32_t> stamps;
    QSIM_FRAME frame;
    uint32_t waitMs = kLongestGapMs * (packets + 2);
    uint32_t start = plat::TickCount();
    while (stamps.size() < packets + 1 && plat::TickCount() - start < waitMs) {
        if (Sim().TakeBusFrame(QSIM_BUS_CAN1, &frame, 50) != STATUS_NOERROR) continue;
        bool announce = IsOwnFrame(frame, J1939_PF_TP_CM) && frame.Data[4] == J1939_TP_CMD_BAM;
        if (announce || (!stamps.empty() && IsOwnFrame(frame, J1939_PF_TP_DT))) stamps.push_back(frame.Timestamp);
    }
    return stamps;
}

}  // namespace bench
