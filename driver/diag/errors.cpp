#include "driver/diag/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "platform/platform.h"

namespace {

// The code and the text of the record are always written and read together.
// A static lock: a worker that an unload gave up on may still take it after
// detach.
plat::StaticLock ErrorLock;
LastError Record = {0, {}};

const char* TagName(ErrorTag tag) {
    switch (tag) {
        case ErrorTag::ReturnError: return "RETURN_ERROR_Exp";
        case ErrorTag::LogError: return "LOG_ERROR_Exp";
        case ErrorTag::CheckInvalidClientId: return "CHECK_INVALIDCLIENTID_Exp";
        case ErrorTag::None: break;
    }
    return "";
}

// ERR_INVALID_CLIENT_ID outside 10..25, ERR_CLIENT_DISCONNECTED for a free record, else 0.
int16_t ClientIdStatus(int16_t clientId) {
    if (clientId < kFirstClientId || clientId > kLastClientId) return ERR_INVALID_CLIENT_ID;
    if (ClientDeviceIndexShared(clientId - kFirstClientId) == -1) return ERR_CLIENT_DISCONNECTED;
    return 0;
}

}  // namespace

int16_t RecordError(ErrorTag tag, int16_t code, const char* format, ...) {
    char text[kLastErrorTextSize];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
    text[kLastErrorTextSize - 1] = '\0';
    {
        plat::StaticLockHold lock(ErrorLock);
        std::memcpy(Record.text, text, sizeof text);
        Record.code = code;
    }
    if (tag != ErrorTag::None) DebugLog(1, "  <Error: %d: '%s' in %s", code, text, TagName(tag));
    return code;
}

int16_t CHECK_INVALIDCLIENTID(int16_t clientId) {
    int16_t status = ClientIdStatus(clientId);
    if (status == ERR_INVALID_CLIENT_ID) {
        return RecordError(ErrorTag::CheckInvalidClientId, ERR_INVALID_CLIENT_ID, "Invalid Client ID, Range %d to %d",
                           kFirstClientId, kLastClientId);
    }
    if (status == ERR_CLIENT_DISCONNECTED)
        return RecordError(ErrorTag::CheckInvalidClientId, ERR_CLIENT_DISCONNECTED, "Client ID is Disconnected");
    return 0;
}

int16_t TEST_CLIENTID(int16_t clientId) { return ClientIdStatus(clientId); }

int16_t CHECK_POINTER(const void* pointer, const char* name) {
    if (pointer != nullptr) return 0;
    return RETURN_ERROR(ERR_INVALID_PORT_PARAM, "Pointer %s is NULL", name);
}

int16_t CHECK_IOCTL_POINTER(const void* pointer, const char* name) {
    if (pointer != nullptr) return 0;
    return RETURN_ERROR(ERR_IOCTL_NULL_PARAMETER, "Pointer %s is NULL", name);
}

LastError ReadLastError() {
    plat::StaticLockHold lock(ErrorLock);
    return Record;
}

void ClearLastError() {
    plat::StaticLockHold lock(ErrorLock);
    Record = LastError{0, {}};
}
