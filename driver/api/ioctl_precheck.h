// The part of RP1210_Ioctl answered on the caller's thread.
#pragma once

#include <cstdint>

// Ioctl id 6: a one-byte array holding 0 or 2 is accepted (0), any other
// byte is refused with ERR_IOCTL_INVALID_VALUE, any other count with
// ERR_INVALID_COMMAND.
int16_t CheckByteIoctl(const void* pInput);

// The structures that the hand-off copies for the worker: a configuration
// list of at most kIoctlMaxParams entries, input byte arrays of at most
// kIoctlMaxBytes (ERR_INVALID_COMMAND with "Invalid NumOfParams %lu" /
// "Invalid NumOfBytes %lu" beyond), and no NULL entry or byte pointer
// behind a non-zero count (ERR_IOCTL_NULL_PARAMETER). 0 when they can be
// copied.
int16_t CheckIoctlArrays(int32_t ioctlId, const void* pInput, const void* pOutput);
