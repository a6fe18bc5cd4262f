// The driver INI file as the connection code reads it: the two window
// message names and the device sections. Worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/api/startup.h"  // DriverIniPath
#include "driver/connections/device_info.h"

constexpr size_t kIniPathSize = 160;

// Fills DeviceInfo from the file (found by DriverIniPath of the start-up; no
// file is read when the Windows directory is too long for it), or with the nine default devices, and
// registers the two window messages.
void ReadDriverIni();
// True when every DeviceInfo entry is free (the file has not been read).
bool DeviceInfoEmpty();
// The first entry with the device id, or nullptr.
const DeviceInfoEntry* FindDeviceInfo(int16_t deviceId);

// The model type of an upper-cased device description, 0 when none matches.
int16_t RecognizeModel(const char* upperDescription);

// The registered window message numbers of the receive and error messages
// (0 before the file has been read).
uint32_t RxMessageNumber();
uint32_t ErrorMessageNumber();
