// What the commands subsystem offers the worker: RP1210_SendCommand and
// RP1210_Ioctl on the worker thread (the records:
// driver/requests/api_request.h).
#pragma once

#include <cstdint>

#include "driver/requests/api_request.h"

// dispatch.cpp: one command, by its number; BLOCK_PENDING keeps a blocking
// Protect J1939 Address polling.
int16_t HandleCommand(CommandRequest* req);
// ioctl.cpp
int16_t HandleIoctl(IoctlRequest* req);
