// Replay of candump log files onto a CAN bus.
#pragma once

#include <cstdint>

namespace qsim {

struct Channel;

// When a replay's clock starts: at once, or when the first channel on the
// replayed bus has a pass filter (so that a listener that has just connected
// sees the replay whole). The delay counts from then.
enum class ReplayClock { Now, AtFirstPassFilter };

int32_t StartReplay(uint32_t bus, const char* path, uint32_t delayMs, uint32_t options, uint32_t* frameCount,
                    ReplayClock clock = ReplayClock::Now);
void StopReplay(uint32_t bus);
// A channel has gained a pass filter or joined a bus: starts the clock of a
// replay that waits for it.
void ReplayNoticesChannel(const Channel& ch);

}  // namespace qsim
