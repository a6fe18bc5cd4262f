// Replaying a candump log file onto a CAN bus with the file's timing.
#include <fstream>
#include <memory>

#include "sim/replay.h"
#include "sim/sim_core.h"

namespace qsim {

namespace {

struct Recording {
    std::vector<uint64_t> offsetUs; // from the first frame
    std::vector<BusFrame> frames;
};

void Step(uint32_t bus, uint32_t generation, std::shared_ptr<const Recording> rec, size_t index,
          uint64_t startUs, bool loop) {
    Vehicle& v = V();
    ReplayState& state = v.buses[bus].replay;
    if (!state.active || state.generation != generation)
        return;
    BusFrame frame = rec->frames[index];
    frame.bus = bus;
    frame.sender = QSIM_SENDER_REPLAY;
    Transmit(std::move(frame));
    size_t next = index + 1;
    if (next == rec->frames.size()) {
        if (!loop) {
            state.active = false;
            return;
        }
        next = 0;
        startUs += rec->offsetUs.back() + 1000; // one millisecond between the rounds
    }
    uint64_t due = startUs + rec->offsetUs[next];
    Schedule(due, [=] { Step(bus, generation, rec, next, startUs, loop); });
}

bool Load(const char* path, Recording* rec) {
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    uint64_t first = 0;
    while (std::getline(file, line)) {
        uint64_t wallUs = 0;
        BusFrame frame;
        if (!ParseCandumpLine(line, &wallUs, &frame))
            continue; // CAN FD, error frames and comments are not replayed
        if (rec->frames.empty())
            first = wallUs;
        rec->offsetUs.push_back(wallUs >= first ? wallUs - first : 0);
        rec->frames.push_back(std::move(frame));
    }
    return true;
}

} // namespace

int32_t StartReplay(uint32_t bus, const char* path, uint32_t delayMs, uint32_t options, uint32_t* frameCount) {
    if (!IsCanBus(bus))
        return Fail(ERR_NOT_SUPPORTED, "Replay is for the CAN buses");
    if (!path)
        return Fail(ERR_NULL_PARAMETER, "The log file path is NULL");
    auto rec = std::make_shared<Recording>();
    if (!Load(path, rec.get()))
        return Fail(ERR_FAILED, "Could not read the log file");
    if (frameCount)
        *frameCount = uint32_t(rec->frames.size());
    ReplayState& state = V().buses[bus].replay;
    uint32_t generation = ++state.generation;
    state.active = !rec->frames.empty();
    if (!state.active)
        return STATUS_NOERROR;
    bool loop = options & QSIM_REPLAY_LOOP;
    uint64_t start = NowUs() + uint64_t(delayMs) * 1000u;
    std::shared_ptr<const Recording> frozen = rec;
    Schedule(start, [=] { Step(bus, generation, frozen, 0, start, loop); });
    return STATUS_NOERROR;
}

void StopReplay(uint32_t bus) {
    ReplayState& state = V().buses[bus].replay;
    state.active = false;
    ++state.generation;
}

} // namespace qsim
