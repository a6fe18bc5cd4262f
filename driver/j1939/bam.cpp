// J1939 broadcast (BAM) transport.
#include "driver/api/handlers.h"

void TickBamReceive(int connectIndex, AddressSlot& slot) {}
