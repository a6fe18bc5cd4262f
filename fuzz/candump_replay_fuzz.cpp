// candump -l files as a replay reads them (QUARLEX_SIM_REPLAY, QSim_Replay,
// quarlex-sim): any file content starts a replay or is refused, and every
// line the replay takes is a frame that can be on a CAN bus and that the
// recorder writes back to the same line meaning (time, identifier, data).
// The line grammar itself (common/candump_line) is held to the same: a line it
// reads is a classic CAN frame, and writes back to a line that reads the same.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>

#include "common/candump_line.h"
#include "fuzz/fuzz_support.h"
#include "j2534/bridges/replay.h"
#include "j2534/sim_core.h"

namespace {

bool SameFrame(const qsim::BusFrame& a, const qsim::BusFrame& b) {
    return a.flags == b.flags && a.dlc == b.dlc && a.bytes == b.bytes;
}

bool SameRecord(const candump::Line& a, const candump::Line& b) {
    const candump::Frame& x = a.frame;
    const candump::Frame& y = b.frame;
    bool sameData = x.remote || std::equal(x.data.begin(), x.data.begin() + x.length, y.data.begin());
    return a.wallUs == b.wallUs && a.iface == b.iface && x.id == y.id && x.extended == y.extended &&
           x.remote == y.remote && x.length == y.length && sameData;
}

void CheckGrammar(const std::string& line) {
    candump::Line parsed;
    if (!candump::ParseLine(line, &parsed)) return;
    const candump::Frame& f = parsed.frame;
    fuzz::Check(f.length <= candump::kMaxData, "a classic CAN length");
    fuzz::Check(f.id <= (f.extended ? candump::kMaxExtendedId : candump::kMaxStandardId),
                "an identifier the frame's format can carry");
    fuzz::Check(!parsed.iface.empty(), "an interface name");
    std::string written = candump::FormatLine(f, parsed.wallUs, parsed.iface);
    candump::Line again;
    fuzz::Check(candump::ParseLine(written, &again), "a written line reads");
    fuzz::Check(SameRecord(parsed, again), "a written line reads to the same record");
}

void CheckLine(const std::string& line) {
    CheckGrammar(line);
    uint64_t wallUs = 0;
    qsim::BusFrame frame;
    if (!qsim::ParseCandumpLine(line, &wallUs, &frame)) return;
    bool extended = frame.flags & CAN_29BIT_ID;
    bool remote = frame.flags & QSIM_FRAME_RTR;
    fuzz::Check(frame.bytes.size() >= 4 && frame.bytes.size() <= 12, "an identifier and at most 8 data bytes");
    fuzz::Check(frame.dlc <= 8, "a classic CAN length");
    fuzz::Check(remote ? frame.bytes.size() == 4 : frame.dlc == frame.bytes.size() - 4, "the length matches the data");
    fuzz::Check(qsim::CanId(frame) <= (extended ? 0x1FFFFFFFu : 0x7FFu), "an identifier the frame's format can carry");

    std::string written = qsim::FormatCandumpLine(frame, wallUs, "can0");
    uint64_t againUs = 0;
    qsim::BusFrame again;
    fuzz::Check(qsim::ParseCandumpLine(written, &againUs, &again), "a recorded line replays");
    fuzz::Check(againUs == wallUs && SameFrame(again, frame), "a recorded line replays to the same frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::PrivateRoot() + "/replay.log";
    fuzz::WriteFile(path, data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(text);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) CheckLine(line);

    qsim::Vehicle& v = qsim::V();
    std::lock_guard<std::mutex> hold(v.lock);
    uint32_t frames = 0xFFFFFFFFu;
    // An hour's delay: the replay is set up, never run.
    fuzz::Check(qsim::StartReplay(QSIM_BUS_CAN1, path.c_str(), 3600000, 0, &frames) == STATUS_NOERROR,
                "a readable file starts a replay");
    fuzz::Check(frames <= count, "at most one frame per line");
    qsim::StopReplay(QSIM_BUS_CAN1);
    v.tasks.clear();
    return 0;
}
