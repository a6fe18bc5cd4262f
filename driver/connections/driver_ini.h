// The driver INI file as the connection code reads it: the two window
// message names and the device sections. Worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/connections/device_info.h"

constexpr size_t kIniPathSize = 160;
constexpr size_t kWindowsDirectorySize = 128;  // at most 127 characters
// A Windows directory this long leaves no room for the file names: no INI
// file is read then.
constexpr size_t kWindowsDirectoryTooLong = 108;
constexpr const char* kDriverIniName = "QUARLEX.INI";

// The Windows directory: the environment variable "windir" (its first 127
// characters), else the system's Windows directory, else empty.
void ReadWindowsDirectory(char (&out)[kWindowsDirectorySize]);
// The file name in the directory: dir, the path separator, name.
void PathInDirectory(const char* dir, const char* name, char* out, size_t outSize);
// The driver INI file in the Windows directory; false (and empty) when the
// directory text is too long for it.
bool DriverIniPath(char* out, size_t outSize);

// Fills DeviceInfo from the file (found by DriverIniPath; no file is read
// when the Windows directory is too long for it), or with the nine default
// devices, and registers the two window messages.
void ReadDriverIni();
// True when every DeviceInfo entry is free (the file has not been read).
bool DeviceInfoEmpty();
// The first entry with the device id, or nullptr.
const DeviceInfoEntry* FindDeviceInfo(int16_t deviceId);
// The model of a device the file describes but the driver does not offer,
// because no J2534 library is registered for that model; 0 for any other id.
int16_t UnservedDeviceType(int16_t deviceId);

// The model type of an upper-cased device description, 0 when none matches.
int16_t RecognizeModel(const char* upperDescription);

// The registered window message numbers of the receive and error messages
// (0 before the file has been read).
uint32_t RxMessageNumber();
uint32_t ErrorMessageNumber();
