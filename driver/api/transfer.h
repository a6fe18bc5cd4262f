// The gate and the hand-off as every handing-off export uses them.
#pragma once

#include <cstdint>

#include "driver/api/api_request.h"

constexpr uint32_t kWorkerWaitMs = 10000;
constexpr uint32_t kFirstConnectWaitMs = 600000;

// How a failed hand-off is recorded: logged with RETURN_ERROR or LOG_ERROR.
enum class TransferReport { ReturnError, LogError };

// 128 when the driver is not attached (nothing recorded) or did not start
// (recorded as prefix + ": DLL did not initialize correctly.", or the bare
// text for an empty prefix); else 0.
int16_t Gate(const char* prefix);
// Posts message with the request and waits up to waitMs. 0 when the handler
// ran (its result stands in the record); 142 with the recorded text
// prefix + ": Could not Create Semaphore" / "Could not Post Thread Msg" /
// "Timeout waiting for Thread" otherwise (bare texts for an empty prefix).
int16_t Transfer(uint32_t message, ApiRequest* request, const char* prefix, uint32_t waitMs,
                 TransferReport report = TransferReport::ReturnError);
