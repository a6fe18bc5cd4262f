// J1939 address claim.
#include "driver/api/handlers.h"

int16_t HandleCommandPoll(CommandRequest* req) { return NotAvailable("SendCommand block"); }

void TickAddressClaim(int connectIndex, AddressSlot& slot) {}
