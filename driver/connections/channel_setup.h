// Set-up of a newly opened J2534 channel and of a J1939 client's channel
// filters. Worker thread only.
#pragma once

#include <cstdint>

// Sets the pins, the mixed CAN format and loopback of a new channel, one
// SET_CONFIG each; the first failure ends it. 0 or the translated code.
int16_t ConfigureChannel(int connectIndex, int16_t deviceType);

// Starts, once per channel, the filters that J1939 clients rely on: a block
// filter for frames with both page bits set, and a pass filter for PDU
// formats 0xE8..0xEF (acknowledgement, request, transport, address claim).
void SetJ1939ProtocolFilters(int clientIndex);
