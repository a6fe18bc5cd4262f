// J1939 address claim.
#include "driver/api/handlers.h"

int16_t HandleCommandPoll(CommandRequest* req) { return NotAvailable("SendCommand block"); }

void TickAddressClaim(int connectIndex, AddressSlot& slot) {}

// No client can hold a J1939 address until the address claim exists, so a
// disconnecting client has nothing to give up.
int16_t ReleaseAddress(int clientIndex, uint8_t which) { return 0; }
