// Entry points of the J1939 services that this build does not offer yet.
// Each answers a clear refusal; none reports a success it did not have.
#include "driver/api/handlers.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"

int16_t ProtectAddress(int, uint8_t, const uint8_t*) { return NotAvailable("Protect J1939 Address"); }
bool RefreshMemberName(int, uint8_t, const uint8_t*) { return false; }
bool HoldsAddress(int, uint8_t) { return false; }
int OnClaimFrame(int, const PASSTHRU_MSG&) { return 0; }
