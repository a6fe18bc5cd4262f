// The device catalogue: the RP1210 device ids the driver offers, each with its
// adapter model and the J2534 library that serves it. Filled from the driver
// INI file, or from the built-in defaults, when the first connect reads it.
#pragma once

#include <cstdint>

// As many devices as there are adapter models (driver/connections/device_models.h).
constexpr int kMaxDeviceInfo = 11;
constexpr int kDeviceTextSize = 80;
// A registered library path may be as long as any Windows path.
constexpr int kFunctionLibraryPathSize = 260;

struct DeviceInfoEntry {
    int16_t DeviceID = -1;  // -1: entry free
    int16_t DeviceType = 0;
    char DeviceName[kDeviceTextSize] = {};
    char FunctionLibrary[kFunctionLibraryPathSize] = {};
};

extern DeviceInfoEntry DeviceInfo[kMaxDeviceInfo];

// Marks every entry free.
void ResetDeviceInfo();
