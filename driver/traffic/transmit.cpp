// The transmit path of RP1210_SendMessage.
#include "driver/api/handlers.h"

int16_t HandleSend(SendRequest* req, uint32_t workerThreadId) { return NotAvailable("SendMessage"); }
