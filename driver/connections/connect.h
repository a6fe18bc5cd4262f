// Client connect: one RP1210_ClientConnect request turned into a client id.
// Worker thread only.
#pragma once

#include <cstdint>

#include "driver/requests/api_request.h"

// The new client id (10..25), or an RP1210 error code with its text
// recorded. A failure undoes exactly what this connect opened or bound.
int16_t ConnectClient(const ConnectRequest& req);
// The worker's handler of MSG_CONNECT: ConnectClient of the request.
int16_t HandleConnect(ConnectRequest* req);

// Tests: the next n client semaphores cannot be created, as when the system
// has run out of them.
void FailNextClientSemaphores(int n);
