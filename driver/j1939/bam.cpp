// J1939 broadcast (BAM) transport.
#include "driver/api/handlers.h"
#include "driver/j1939/transport_state.h"

void TickBamReceive(int connectIndex, AddressSlot& slot) {}

void ResetTransportFields(TransportFields& transport) { transport = TransportFields{}; }
