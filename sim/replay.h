// Replay of candump log files onto a CAN bus.
#pragma once

#include <cstdint>

namespace qsim {

int32_t StartReplay(uint32_t bus, const char* path, uint32_t delayMs, uint32_t options, uint32_t* frameCount);
void StopReplay(uint32_t bus);

} // namespace qsim
