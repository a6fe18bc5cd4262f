// Client connect.
#include "driver/api/handlers.h"

int16_t HandleConnect(ConnectRequest* req) { return NotAvailable("ClientConnect"); }
