// Test-only controls of the POSIX half. Not part of the platform interface:
// only the platform's own tests include this header.
#pragma once

#include <cstdint>

namespace plat::posix {

// Shifts TickCount so that it returns `now` at this moment and runs on from
// there (used to test arithmetic across the 2^32 wrap).
void SetTickCountForTesting(uint32_t now);
// Undoes SetTickCountForTesting.
void ResetTickCountForTesting();

}  // namespace plat::posix
