// The gate and the hand-off as every handing-off export uses them.
#pragma once

#include <cstdint>

#include "driver/api/request_copies.h"
#include "driver/api/wait_limits.h"
#include "driver/requests/api_request.h"

// How a failed hand-off is recorded: logged with RETURN_ERROR or LOG_ERROR.
enum class TransferReport { ReturnError, LogError };

// ERR_DLL_NOT_INITIALIZED when the driver is not attached (nothing recorded)
// or did not start (recorded as prefix + ": DLL did not initialize
// correctly.", or the bare text for an empty prefix); else 0.
int16_t Gate(const char* prefix);

// Records a failed hand-off: code with prefix + ": " + text (the bare text
// for an empty prefix); yields code.
int16_t HandOffFailure(int16_t code, const char* prefix, const char* text, TransferReport report);

// How a request of one kind is copied into its slot and back.
struct RequestCopy {
    bool (*In)(HandOff* handOff, const ApiRequest& call);
    void (*Out)(const HandOff* handOff, ApiRequest& call);
};
template <class R>
inline constexpr RequestCopy kCopyOf = {
    [](HandOff* handOff, const ApiRequest& call) { return CopyIn(handOff, static_cast<const R&>(call)); },
    [](const HandOff* handOff, ApiRequest& call) { CopyOut(handOff, static_cast<R&>(call)); },
};

// Posts message with a copy of call and waits up to waitMs. 0 when the
// answer came in time (its results and output bytes are then in call and
// the application's buffers); otherwise ERR_HARDWARE_NOT_RESPONDING with
// "Could not Create Semaphore" / "Could not Post Thread Msg" / "Timeout
// waiting for Thread", or ERR_NOT_ENOUGH_MEMORY when the request's bytes
// found no room, recorded as HandOffFailure does.
int16_t TransferRequest(uint32_t message, ApiRequest& call, const RequestCopy& copy, const char* prefix,
                        uint32_t waitMs, TransferReport report);

template <class R>
int16_t Transfer(uint32_t message, R& call, const char* prefix, uint32_t waitMs,
                 TransferReport report = TransferReport::ReturnError) {
    return TransferRequest(message, call, kCopyOf<R>, prefix, waitMs, report);
}
