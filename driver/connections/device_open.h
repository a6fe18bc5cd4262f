// Opening adapter devices for connect: the first one (which binds the J2534
// library), further ones beside it, and the texts read from each. Worker
// thread only.
#pragma once

#include <cstdint>

#include "driver/connections/device_info.h"

// 0 when a device of newType may be opened beside an open device of
// openType, else ERR_CONNECT_NOT_ALLOWED with the refusal recorded.
int16_t CheckDeviceCompatibility(int16_t openType, int16_t newType);

// The 16-character adapter version text of a device (NUL-padded, 17 bytes
// with the final NUL) from its firmware and library version texts.
void BuildVersionText(int16_t deviceType, const char* firmware, const char* library, char* out);

// Reads the IP set-up texts (when the library offers them) and the versions
// of the open device into its record. 0 or ERR_HARDWARE_NOT_RESPONDING.
int16_t ReadDeviceTexts(int deviceIndex, int16_t deviceType);

// Binds the entry's library and opens the adapter named by the protocol
// string (else the default adapter) into the device record. *libraryBound
// tells whether the library is bound on return. 0 or ERR_HARDWARE_NOT_RESPONDING; on failure nothing
// stays open and no library stays bound.
int16_t OpenFirstDevice(int deviceIndex, const DeviceInfoEntry& info, const char* protocol, bool* libraryBound);

// Opens a further adapter through the library already bound, after checking
// that it suits the open devices. 0, ERR_CONNECT_NOT_ALLOWED or
// ERR_HARDWARE_NOT_RESPONDING; on failure the new device
// is not left open.
int16_t OpenFurtherDevice(int deviceIndex, const DeviceInfoEntry& info, const char* protocol);
