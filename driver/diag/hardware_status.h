// RP1210_GetHardwareStatus on the worker thread: the hardware status block
// of the client's device (the record: driver/requests/api_request.h).
#pragma once

#include <cstdint>

#include "driver/requests/api_request.h"

int16_t HandleHardwareStatus(HwStatusRequest* req);
