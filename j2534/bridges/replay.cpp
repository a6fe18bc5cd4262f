// Replaying a candump log file onto a CAN bus with the file's timing.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "j2534/bridges/replay.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

struct Recording {
    std::vector<uint64_t> offsetUs;  // from the first frame
    std::vector<BusFrame> frames;
};

void Step(uint32_t bus, uint32_t generation, std::shared_ptr<const Recording> rec, size_t index, uint64_t startUs,
          bool loop) {
    Vehicle& v = V();
    ReplayState& state = v.buses[bus].replay;
    if (!state.active || state.generation != generation) return;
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
        startUs += rec->offsetUs.back() + 1000;  // one millisecond between the rounds
    }
    uint64_t due = startUs + rec->offsetUs[next];
    Schedule(due, [=] { Step(bus, generation, rec, next, startUs, loop); });
}

// A replay whose clock waits for a listener, per bus. It belongs to the
// replay of the bus's state with the same generation while that is active.
struct WaitingReplay {
    bool waiting = false;
    uint32_t generation = 0;
    std::shared_ptr<const Recording> rec;
    uint32_t delayMs = 0;
    bool loop = false;
};

// Never destroyed, as the vehicle is not: the scheduler may still run while
// the process exits.
WaitingReplay& WaitingOf(uint32_t bus) {
    static WaitingReplay* const waiting = new WaitingReplay[QSIM_BUS_COUNT];
    return waiting[bus];
}

void StartClock(uint32_t bus, uint32_t generation, std::shared_ptr<const Recording> rec, uint32_t delayMs, bool loop) {
    uint64_t start = NowUs() + uint64_t(delayMs) * 1000u;
    Schedule(start, [=] { Step(bus, generation, rec, 0, start, loop); });
}

bool HasPassFilter(const Channel& ch) {
    for (const Filter& f : ch.filters)
        if (f.type == PASS_FILTER) return true;
    return false;
}

bool BusHasListener(uint32_t bus) {
    for (const auto& [id, ch] : V().channels)
        if (ch.bus == bus && HasPassFilter(ch)) return true;
    return false;
}

// False when the file cannot be opened, with the system's reason.
bool Load(const char* path, Recording* rec, std::string* reason) {
    errno = 0;
    std::ifstream file(path);
    if (!file) {
        *reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return false;
    }
    std::string line;
    uint64_t first = 0;
    while (std::getline(file, line)) {
        uint64_t wallUs = 0;
        BusFrame frame;
        if (!ParseCandumpLine(line, &wallUs, &frame)) continue;  // CAN FD, error frames and comments are not replayed
        if (rec->frames.empty()) first = wallUs;
        rec->offsetUs.push_back(wallUs >= first ? wallUs - first : 0);
        rec->frames.push_back(std::move(frame));
    }
    return true;
}

}  // namespace

int32_t StartReplay(uint32_t bus, const char* path, uint32_t delayMs, uint32_t options, uint32_t* frameCount,
                    ReplayClock clock) {
    if (!IsCanBus(bus)) return Fail(ERR_NOT_SUPPORTED, "Replay is for the CAN buses");
    if (!path) return Fail(ERR_NULL_PARAMETER, "The log file path is NULL");
    auto rec = std::make_shared<Recording>();
    std::string reason;
    if (!Load(path, rec.get(), &reason)) {
        char text[80];
        std::snprintf(text, sizeof text, "Could not read the log file: %s", reason.c_str());
        return Fail(ERR_FAILED, text);
    }
    if (frameCount) *frameCount = uint32_t(rec->frames.size());
    ReplayState& state = V().buses[bus].replay;
    uint32_t generation = ++state.generation;
    WaitingOf(bus) = WaitingReplay{};
    state.active = !rec->frames.empty();
    if (!state.active) return STATUS_NOERROR;
    bool loop = options & QSIM_REPLAY_LOOP;
    if (clock == ReplayClock::AtFirstPassFilter && !BusHasListener(bus)) {
        WaitingOf(bus) = WaitingReplay{true, generation, rec, delayMs, loop};
        return STATUS_NOERROR;
    }
    StartClock(bus, generation, rec, delayMs, loop);
    return STATUS_NOERROR;
}

void ReplayNoticesChannel(const Channel& ch) {
    if (ch.bus >= QSIM_BUS_COUNT || !WaitingOf(ch.bus).waiting || !HasPassFilter(ch)) return;
    WaitingReplay waiting = WaitingOf(ch.bus);
    WaitingOf(ch.bus) = WaitingReplay{};
    const ReplayState& state = V().buses[ch.bus].replay;
    if (state.active && state.generation == waiting.generation)
        StartClock(ch.bus, waiting.generation, waiting.rec, waiting.delayMs, waiting.loop);
}

void StopReplay(uint32_t bus) {
    ReplayState& state = V().buses[bus].replay;
    state.active = false;
    ++state.generation;
    WaitingOf(bus) = WaitingReplay{};
}

}  // namespace qsim
