#include "driver/api/ioctl_precheck.h"

#include "driver/diag/errors.h"
#include "quarlex_j2534.h"

int16_t CheckByteIoctl(const void* pInput) {
    const auto* array = static_cast<const SBYTE_ARRAY*>(pInput);
    if (array->NumOfBytes != 1) {
        return RETURN_ERROR(144, "Invalid NumOfBytes %lu", static_cast<unsigned long>(array->NumOfBytes));
    }
    // A count of one with no bytes behind it is refused rather than read.
    if (int16_t rc = CHECK_IOCTL_POINTER(array->BytePtr, "BytePtr")) return rc;
    unsigned char value = array->BytePtr[0];
    return (value == 0 || value == 2) ? 0 : 602;
}
