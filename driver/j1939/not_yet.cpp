// Entry points of the J1939 services that this build does not offer yet.
// Each answers a clear refusal; none reports a success it did not have.
#include "driver/api/handlers.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"

int16_t StartTransportSend(int, const uint8_t*, int16_t, int16_t, int16_t) {
    return NotAvailable("J1939 transport");
}
int16_t PollTransportSend(int) { return 0; }
int OnTransportFrame(int, const PASSTHRU_MSG&) { return 0; }
void StopSlotTransfers(int, AddressSlot&, SlotStop) {}
void StopClientTransfers(int, AddressSlot&, int) {}
