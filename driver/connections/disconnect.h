// Client disconnect: the client record freed and, when it was their last
// user, its channel, its device and the J2534 library released. Worker
// thread only.
#pragma once

#include <cstdint>

#include "driver/requests/api_request.h"

// 0, or ERR_INVALID_CLIENT_ID / ERR_CLIENT_DISCONNECTED from the client id check.
int16_t DisconnectClient(int16_t clientId);
// The worker's handler of MSG_DISCONNECT: DisconnectClient of the request.
int16_t HandleDisconnect(DisconnectRequest* req);
// Closes an open adapter device at shutdown.
void CloseDeviceAtShutdown(int deviceIndex);
