// Entry points of the traffic subsystem that this build does not offer yet.
#include "driver/api/handlers.h"
#include "driver/traffic/traffic.h"
#include "quarlex_rp1210.h"

int16_t ConvertTxMessage(int, const uint8_t*, int16_t, PASSTHRU_MSG*) { return ERR_MESSAGE_NOT_SENT; }
void LogTxMessage(const uint8_t*, int16_t, int32_t) {}
int16_t MapWriteResult(int32_t) { return ERR_HARDWARE_NOT_RESPONDING; }
