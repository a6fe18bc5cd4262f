// How many microseconds one unit of a driver's time stamps is: the
// implementation's TimeStampWeight, or, where its INI file gives none, the
// weight the driver is known to use, with a warning that says what is
// missing and where it was looked for.
#pragma once

#include <cstdint>
#include <string>

#include "ini_catalog.h"

// QUARLEX passes the J2534 time stamps on unchanged, and J2534 counts them in
// microseconds: its weight is 1 with or without its INI file.
constexpr uint32_t kQuarlexTimeStampWeightUs = 1;
// Any other implementation without a weight: RP1210's millisecond time stamps.
constexpr uint32_t kUnknownTimeStampWeightUs = 1000;

struct TimeStampWeight {
    uint32_t microseconds = kUnknownTimeStampWeightUs;
    std::string warning;  // "" when the INI file gave the weight
};

// A TimeStampWeight text: a decimal number of microseconds, 1 to 2^32 - 1.
bool ParseTimeStampWeight(const std::string& text, uint32_t* microseconds);
// The weight for the implementation read from its INI file (or not found:
// iniPath empty), whose file names in the Windows directory were looked for
// with the separator given.
TimeStampWeight ChooseTimeStampWeight(const IniImplementation& implementation, char separator);
