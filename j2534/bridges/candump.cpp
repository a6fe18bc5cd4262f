// candump -l log files (the can-utils format): recording a bus, and the bus
// frames of the lines that replay reads. The line itself is common/candump_line.
#include <cstdio>

#include "common/candump_line.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

candump::Frame ToCandumpFrame(const BusFrame& frame) {
    candump::Frame f;
    f.id = CanId(frame);
    f.extended = frame.flags & CAN_29BIT_ID;
    f.remote = frame.flags & QSIM_FRAME_RTR;
    if (f.remote) {
        f.length = frame.dlc <= candump::kMaxData ? uint8_t(frame.dlc) : 0;
        return f;
    }
    for (size_t i = 4; i < frame.bytes.size() && f.length < candump::kMaxData; ++i) f.data[f.length++] = frame.bytes[i];
    return f;
}

BusFrame FromCandumpFrame(const candump::Frame& f) {
    BusFrame frame;
    frame.flags = (f.extended ? CAN_29BIT_ID : 0) | (f.remote ? QSIM_FRAME_RTR : 0);
    frame.bytes = {uint8_t(f.id >> 24), uint8_t(f.id >> 16), uint8_t(f.id >> 8), uint8_t(f.id)};
    if (!f.remote) frame.bytes.insert(frame.bytes.end(), f.data.begin(), f.data.begin() + f.length);
    frame.dlc = f.length;
    return frame;
}

}  // namespace

std::string FormatCandumpLine(const BusFrame& frame, uint64_t wallUs, const std::string& iface) {
    return candump::FormatLine(ToCandumpFrame(frame), wallUs, iface);
}

bool ParseCandumpLine(const std::string& line, uint64_t* wallUs, BusFrame* frame) {
    candump::Line parsed;
    if (!candump::ParseLine(line, &parsed)) return false;
    *wallUs = parsed.wallUs;
    *frame = FromCandumpFrame(parsed.frame);
    return true;
}

void RecordFrame(Recorder& rec, const BusFrame& frame) {
    std::string line = FormatCandumpLine(frame, WallTimeUs(frame.timeUs), rec.iface);
    std::fputs(line.c_str(), rec.file);
    std::fflush(rec.file);
}

void StopRecorder(Recorder& rec) {
    if (rec.file) std::fclose(rec.file);
    rec.file = nullptr;
}

}  // namespace qsim
