// Client receive queues, ReadMessage, the blocking send poll and client notifications.
#include "driver/api/handlers.h"

int16_t HandleSendPoll(SendRequest* req) { return NotAvailable("SendMessage block"); }

// Errors of a read are returned negated, as the export returns them.
int16_t HandleRead(ReadRequest* req) { return static_cast<int16_t>(-NotAvailable("ReadMessage")); }

void NotifyClient(int clientIndex, int16_t code, uint32_t value) {}
