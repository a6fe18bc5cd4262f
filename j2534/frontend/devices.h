// Devices and channels as the PassThru calls open and close them.
#pragma once

#include <cstdint>

namespace qsim {

int32_t OpenDevice(const char* name, uint32_t* deviceId);
int32_t CloseDevice(uint32_t deviceId);
int32_t Connect(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baud, uint32_t* channelId);
int32_t Disconnect(uint32_t channelId);
int32_t SetProgrammingVoltage(uint32_t deviceId, uint32_t pin, uint32_t voltage);

}  // namespace qsim
