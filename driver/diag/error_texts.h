// RP1210 error codes and their texts.
#pragma once

#include <cstdint>

constexpr int kErrorTextWidth = 40;

// The table text of a code, or nullptr when the code has no entry.
const char* ErrorTextOf(int32_t code);
