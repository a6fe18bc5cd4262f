// The hardware status block of RP1210_GetHardwareStatus.
#include "driver/api/handlers.h"

int16_t HandleHardwareStatus(HwStatusRequest* req) { return NotAvailable("GetHardwareStatus"); }
