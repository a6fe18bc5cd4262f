// The device catalogue: the RP1210 device ids the driver offers, each with its
// adapter model and the J2534 library that serves it. Filled from the driver
// INI file, or from the built-in defaults, when the first connect reads it.
#pragma once

#include <cstdint>

constexpr int kMaxDeviceInfo = 9;
constexpr int kDeviceTextSize = 80;

struct DeviceInfoEntry {
    int16_t DeviceID = -1;  // -1: entry free
    int16_t DeviceType = 0;
    char DeviceName[kDeviceTextSize] = {};
    char FunctionLibrary[kDeviceTextSize] = {};
};

extern DeviceInfoEntry DeviceInfo[kMaxDeviceInfo];

// Marks every entry free.
void ResetDeviceInfo();
