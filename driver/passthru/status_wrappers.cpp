// J2534 results translated into RP1210 codes.
#include "driver/passthru/passthru_status.h"

#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_errors.h"
#include "quarlex_rp1210.h"
#include "quarlex_j2534.h"

int16_t ConnectStatus(int32_t status) {
    DebugLog(2, "PassThruConnect returned %ld", static_cast<long>(status));
    switch (status) {
        case STATUS_NOERROR: return 0;
        case ERR_INVALID_PROTOCOL_ID: return ERR_INVALID_PROTOCOL;
        case ERR_CHANNEL_IN_USE: return ERR_CLIENT_ALREADY_CONNECTED;
        case ERR_INVALID_DEVICE_ID: return ERR_INVALID_DEVICE;
        default: return ERR_HARDWARE_NOT_RESPONDING;
    }
}

int16_t ReadStatus(int32_t status) {
    DebugLog(2, "PassThruReadMsgs returned %ld", static_cast<long>(status));
    switch (status) {
        case STATUS_NOERROR:
        case ERR_TIMEOUT:
        case ERR_BUFFER_EMPTY: return 0;
        case ERR_BUFFER_OVERFLOW: return ERR_RX_QUEUE_FULL;
        default: return ERR_HARDWARE_NOT_RESPONDING;
    }
}

int16_t IoctlStatus(int32_t status) {
    DebugLog(2, "PassThruIOCtrl returned %ld", static_cast<long>(status));
    switch (status) {
        case STATUS_NOERROR: return 0;
        // Failures the library can describe: its text becomes the error's.
        case ERR_NOT_SUPPORTED:
        case ERR_INVALID_CHANNEL_ID:
        case ERR_NULL_PARAMETER:
        case ERR_INVALID_IOCTL_VALUE:
        case ERR_FAILED:
        case ERR_DEVICE_NOT_CONNECTED:
        case ERR_INVALID_MSG:
        case ERR_INVALID_IOCTL_ID:
        case ERR_INVALID_DEVICE_ID: return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "%s", ReadPassThruLastError());
        default: return ERR_HARDWARE_NOT_RESPONDING;
    }
}
