// J1939 connection-mode (RTS/CTS) transport.
#include "driver/api/handlers.h"

void TickCmTransport(int connectIndex, AddressSlot& slot) {}
