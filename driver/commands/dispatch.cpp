// Command dispatch of RP1210_SendCommand.
#include "driver/api/handlers.h"

int16_t HandleCommand(CommandRequest* req) { return NotAvailable("SendCommand"); }
