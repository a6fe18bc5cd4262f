#include "driver/api/ioctl_precheck.h"

#include "driver/diag/errors.h"
#include "driver/requests/api_request.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

int16_t CheckConfigList(const void* pInput) {
    const auto* list = static_cast<const SCONFIG_LIST*>(pInput);
    if (list->NumOfParams > kIoctlMaxParams) {
        return RETURN_ERROR(ERR_INVALID_COMMAND, "Invalid NumOfParams %lu",
                            static_cast<unsigned long>(list->NumOfParams));
    }
    if (list->NumOfParams == 0) return 0;
    return CHECK_IOCTL_POINTER(list->ConfigPtr, "ConfigPtr");
}

int16_t CheckByteArray(const void* array, bool isInput) {
    if (array == nullptr) return 0;
    const auto* bytes = static_cast<const SBYTE_ARRAY*>(array);
    if (isInput && bytes->NumOfBytes > kIoctlMaxBytes) {
        return RETURN_ERROR(ERR_INVALID_COMMAND, "Invalid NumOfBytes %lu",
                            static_cast<unsigned long>(bytes->NumOfBytes));
    }
    if (bytes->NumOfBytes == 0) return 0;
    return CHECK_IOCTL_POINTER(bytes->BytePtr, "BytePtr");
}

}  // namespace

int16_t CheckByteIoctl(const void* pInput) {
    const auto* array = static_cast<const SBYTE_ARRAY*>(pInput);
    if (array->NumOfBytes != 1) {
        return RETURN_ERROR(ERR_INVALID_COMMAND, "Invalid NumOfBytes %lu",
                            static_cast<unsigned long>(array->NumOfBytes));
    }
    // A count of one with no bytes behind it is refused rather than read.
    if (int16_t rc = CHECK_IOCTL_POINTER(array->BytePtr, "BytePtr")) return rc;
    unsigned char value = array->BytePtr[0];
    return (value == 0 || value == 2) ? 0 : ERR_IOCTL_INVALID_VALUE;
}

int16_t CheckIoctlArrays(int32_t ioctlId, const void* pInput, const void* pOutput) {
    switch (ioctlId) {
        case RP1210_IOCTL_GET_CONFIG:
        case RP1210_IOCTL_SET_CONFIG: return CheckConfigList(pInput);
        case RP1210_IOCTL_FIVE_BAUD_INIT:
        case RP1210_IOCTL_FAST_INIT:
            if (int16_t rc = CheckByteArray(pInput, true)) return rc;
            return CheckByteArray(pOutput, false);
        default: return 0;
    }
}
