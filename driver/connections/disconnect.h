// Client disconnect: the client record freed and, when it was their last
// user, its channel, its device and the J2534 library released. Worker
// thread only.
#pragma once

#include <cstdint>

// 0, or ERR_INVALID_CLIENT_ID / ERR_CLIENT_DISCONNECTED from the client id check.
int16_t DisconnectClient(int16_t clientId);

