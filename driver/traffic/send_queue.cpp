// RP1210_SendQueue: a batch of J2534 messages written for one client.
#include "driver/api/handlers.h"
#include "driver/diag/errors.h"

int16_t HandleSendQueue(SendQueueRequest* req) {
    if (int16_t rc = CHECK_INVALIDCLIENTID(req->ClientID)) return rc;
    return NotAvailable("SendQueue");
}

int16_t HandleSendQueuePoll(SendQueueRequest* req) {
    if (int16_t rc = CHECK_INVALIDCLIENTID(req->ClientID)) return rc;
    return NotAvailable("SendQueue");
}
