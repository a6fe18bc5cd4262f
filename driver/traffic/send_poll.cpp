// The poll of a blocking RP1210_SendMessage: done once the echo of the last
// transmission has come back, or the J1939 transport says so.
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"
#include "driver/requests/worker_assert.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace {

bool BlockTimedOut(const SendRequest& req, const ClientRecord& client) {
    uint32_t timeout = client.Settings.BlockTimeout < 0 ? 0u : static_cast<uint32_t>(client.Settings.BlockTimeout);
    return plat::TickCount() - req.BlockStart > timeout;  // unsigned: the tick count wraps
}

}  // namespace

int16_t HandleSendPoll(SendRequest* req) {
    AssertOnWorker();
    if (int16_t rc = CHECK_INVALIDCLIENTID(req->ClientID)) return rc;
    int j = req->ClientID - kFirstClientId;
    const ClientRecord& client = ClientData[j];
    if (client.Settings.BlockingAllowed == 0) req->Block = 0;
    if (client.Traffic.TxDone == 1) return 0;
    if (IsJ1939Kind(client.ProtocolKind)) {
        int16_t r = PollTransportSend(j);
        if (r != ERR_MESSAGE_NOT_SENT) return r;
        // A transfer that ended without success: the wait is over.
        if (!TransportSendPending(j)) {
            req->Block = 0;
            return r;
        }
        // A running transfer ends the wait when it ends; past the time-out
        // only one that a peer holds open is ended (with an Abort), so that
        // 159 always means the message did not go.
        if (BlockTimedOut(*req, client) && AbandonTransportSend(j)) req->Block = 0;
        return r;
    }
    if (BlockTimedOut(*req, client)) req->Block = 0;
    return ERR_MESSAGE_NOT_SENT;
}
