// RP1210_GetErrorMsg and RP1210_GetLastErrorMsg.
#include <cstdio>
#include <cstring>

#include "driver/api/caller_calls.h"
#include "driver/api/startup.h"
#include "driver/api/transfer.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/error_texts.h"
#include "driver/diag/errors.h"

namespace {

constexpr size_t kDescriptionSize = 80;
constexpr int32_t kDefaultErrorMessageSize = 80;
constexpr size_t kDetailAppendLimit = 65;
constexpr const char* kSuccessText = "Successful, No Error";

// The description limit of RP1210_GetLastErrorMsg for this client.
size_t DescriptionLimit(int16_t clientId) {
    if (clientId < kFirstClientId || clientId > kLastClientId) return kDefaultErrorMessageSize;
    int index = clientId - kFirstClientId;
    if (ClientDeviceIndexShared(index) == -1) return kDefaultErrorMessageSize;
    int32_t size = ClientMaxErrorMessageSizeShared(index);
    return size > 0 ? static_cast<size_t>(size) : kDefaultErrorMessageSize;
}

}  // namespace

int16_t GetErrorMsgOnCaller(int16_t errorCode, char* fpchDescription) {
    if (fpchDescription != nullptr) fpchDescription[0] = '\0';
    if (int16_t rc = Gate("")) return rc;
    DebugLog(1, ">> RP1210_GetErrorMsg %d, %x", errorCode, LogAddress(fpchDescription));
    if (int16_t rc = CHECK_POINTER(fpchDescription, "fpchDescription")) return rc;
    if (errorCode == 0) {
        std::snprintf(fpchDescription, kDescriptionSize, "%s", kSuccessText);
        return 0;
    }
    const char* text = ErrorTextOf(errorCode);
    if (text == nullptr) {
        DebugLog(1, "   err_code not found");
        return 154;
    }
    LastError last = ReadLastError();
    if (errorCode == last.code && std::strlen(text) < kDetailAppendLimit) {
        std::snprintf(fpchDescription, kDescriptionSize, "%s, %s", text, last.text);
    } else {
        std::snprintf(fpchDescription, kDescriptionSize, "%s", text);
    }
    fpchDescription[kDescriptionSize - 1] = '\0';
    DebugLog(1, "   %s", fpchDescription);
    return 0;
}

int16_t GetLastErrorMsgOnCaller(int16_t errorCode, int* psub_error_code, char* fpchDescription, int16_t clientId) {
    if (int16_t rc = Gate("")) return rc;
    DebugLog(1, ">> RP1210_GetLastErrorMsg %d, %x, %x, %d", errorCode, LogAddress(psub_error_code),
             LogAddress(fpchDescription), clientId);
    if (int16_t rc = CHECK_POINTER(fpchDescription, "fpchDescription")) return rc;
    if (int16_t rc = CHECK_POINTER(psub_error_code, "psub_error_code")) return rc;
    size_t size = DescriptionLimit(clientId);
    fpchDescription[0] = '\0';
    *psub_error_code = -1;
    if (errorCode == 0) {
        std::snprintf(fpchDescription, size, "%s", kSuccessText);
        return 0;
    }
    const char* text = ErrorTextOf(errorCode);
    if (text == nullptr) {
        std::snprintf(fpchDescription, size, "err_code %d not found", errorCode);
        return 154;
    }
    LastError last = ReadLastError();
    if (errorCode == last.code) {
        std::snprintf(fpchDescription, size, "%d: %s", errorCode, last.text);
        *psub_error_code = static_cast<int>(std::strlen(fpchDescription));
    } else {
        std::snprintf(fpchDescription, size, "%s", text);
    }
    fpchDescription[size - 1] = '\0';
    DebugLog(1, "   %d, %s", *psub_error_code, fpchDescription);
    return 0;
}
