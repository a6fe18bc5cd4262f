// Translation of J2534 results into RP1210 codes. Each wrapper logs the J2534
// status at level 2 first.
#pragma once

#include <cstdint>

// PassThruConnect: 0, ERR_INVALID_PROTOCOL, ERR_CLIENT_ALREADY_CONNECTED,
// ERR_INVALID_DEVICE or ERR_HARDWARE_NOT_RESPONDING.
int16_t ConnectStatus(int32_t status);
// PassThruReadMsgs: 0 (also for a time-out or an empty buffer),
// ERR_RX_QUEUE_FULL or ERR_HARDWARE_NOT_RESPONDING.
int16_t ReadStatus(int32_t status);
// PassThruIoctl: 0 or ERR_HARDWARE_NOT_RESPONDING; the library's text is recorded for the failures
// that it can explain.
int16_t IoctlStatus(int32_t status);
