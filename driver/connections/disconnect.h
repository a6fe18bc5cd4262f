// Client disconnect: the client record freed and, when it was their last
// user, its channel, its device and the J2534 library released. Worker
// thread only.
#pragma once

#include <cstdint>

// 0, or 129 / 148 from the client id check.
int16_t DisconnectClient(int16_t clientId);

// Gives up the J1939 addresses of a client: one address, or 0xFF for all of
// them. 0, 129 or 227. (Defined by the J1939 address claim.)
int16_t ReleaseAddress(int clientIndex, uint8_t which);
