// Last-error texts of PassThruGetLastError, one per calling thread.
#include <cstdio>
#include <cstring>

#include "j2534/sim_core.h"

namespace qsim {

namespace {
thread_local char lastError[80] = "No error";
}

const char* StatusName(int32_t status) {
    static const char* const names[] = {"STATUS_NOERROR",           "ERR_NOT_SUPPORTED",
                                        "ERR_INVALID_CHANNEL_ID",   "ERR_INVALID_PROTOCOL_ID",
                                        "ERR_NULL_PARAMETER",       "ERR_INVALID_IOCTL_VALUE",
                                        "ERR_INVALID_FLAGS",        "ERR_FAILED",
                                        "ERR_DEVICE_NOT_CONNECTED", "ERR_TIMEOUT",
                                        "ERR_INVALID_MSG",          "ERR_INVALID_TIME_INTERVAL",
                                        "ERR_EXCEEDED_LIMIT",       "ERR_INVALID_MSG_ID",
                                        "ERR_DEVICE_IN_USE",        "ERR_INVALID_IOCTL_ID",
                                        "ERR_BUFFER_EMPTY",         "ERR_BUFFER_FULL",
                                        "ERR_BUFFER_OVERFLOW",      "ERR_PIN_INVALID",
                                        "ERR_CHANNEL_IN_USE",       "ERR_MSG_PROTOCOL_ID",
                                        "ERR_INVALID_FILTER_ID",    "ERR_NO_FLOW_CONTROL",
                                        "ERR_NOT_UNIQUE",           "ERR_INVALID_BAUDRATE",
                                        "ERR_INVALID_DEVICE_ID"};
    if (status >= 0 && size_t(status) < sizeof names / sizeof names[0]) return names[status];
    return "error";
}

void SetLastErrorText(const char* text) { std::snprintf(lastError, sizeof lastError, "%s", text); }

int32_t Fail(int32_t status, const char* text) {
    SetLastErrorText(text);
    return status;
}

const char* LastErrorText() { return lastError; }

}  // namespace qsim
