// PassThruWriteMsgs results as RP1210 codes.
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_errors.h"
#include "driver/traffic/traffic.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

// The library's own text becomes the error's.
int16_t WithLibraryText(int16_t code) { return RETURN_ERROR(code, "%s", ReadPassThruLastError()); }

}  // namespace

int16_t MapWriteResult(int32_t j2534Result) {
    DebugLog(2, "PassThruWriteMsgs returned %ld", static_cast<long>(j2534Result));
    switch (j2534Result) {
        case STATUS_NOERROR: return 0;
        case ERR_NOT_SUPPORTED:
        case ERR_INVALID_CHANNEL_ID:
        case ERR_NULL_PARAMETER:
        case ERR_FAILED:
        case ERR_TIMEOUT:
        case ERR_INVALID_MSG:
        case ERR_MSG_PROTOCOL_ID:
        case ERR_NO_FLOW_CONTROL: return WithLibraryText(ERR_MESSAGE_NOT_SENT);
        case ERR_DEVICE_NOT_CONNECTED:
        case ERR_INVALID_DEVICE_ID: return WithLibraryText(ERR_HARDWARE_NOT_RESPONDING);
        case ERR_BUFFER_FULL: return WithLibraryText(ERR_TX_QUEUE_FULL);
        default: return ERR_HARDWARE_NOT_RESPONDING;
    }
}
