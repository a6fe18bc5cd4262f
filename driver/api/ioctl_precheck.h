// The part of RP1210_Ioctl answered on the caller's thread.
#pragma once

#include <cstdint>

// Ioctl id 6: a one-byte array holding 0 or 2 is accepted (0), any other
// byte is refused with 602, any other count with 144.
int16_t CheckByteIoctl(const void* pInput);
