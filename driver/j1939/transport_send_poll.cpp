// The send poll of a blocking J1939 transport send.
#include "driver/diag/debug_log.h"
#include "driver/j1939/j1939_priv.h"

namespace {

// ExpectedEchoLength of a single-frame message is at most 19 (8 data bytes).
constexpr int32_t kLongestSingleFrameEcho = 19;

int16_t Outcome(int clientIndex, bool pending) {
    if (pending) return ERR_MESSAGE_NOT_SENT;
    if (ClientData[clientIndex].J1939.TransportSendFailed == 0) return 0;
    uint8_t source = ClientData[clientIndex].Traffic.LastTxMessage[RP1210_J1939_TX_SOURCE];
    return MemberSlot(clientIndex, source) != nullptr ? ERR_MESSAGE_NOT_SENT : ERR_ADDRESS_LOST;
}

bool LongMessage(const ClientRecord& client) { return client.Traffic.ExpectedEchoLength > kLongestSingleFrameEcho; }

bool LastSendIsBroadcast(const ClientRecord& client) {
    return client.Traffic.LastTxMessage[RP1210_J1939_TX_HOW_PRIORITY] == kBamMarker && LongMessage(client);
}

}  // namespace

int16_t PollTransportSend(int clientIndex) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return ERR_INVALID_CLIENT_ID;
    const ClientRecord& client = ClientData[clientIndex];
    if (LastSendIsBroadcast(client)) return Outcome(clientIndex, client.J1939.BamTxPending != 0);
    const uint8_t how = client.Traffic.LastTxMessage[RP1210_J1939_TX_HOW_PRIORITY];
    if ((how & RP1210_J1939_HOW_BAM) != 0 || !LongMessage(client)) return 0;
    return Outcome(clientIndex, client.J1939.CmTxPending != 0);
}

namespace {

// A transfer that sends packets goes on, however long it takes; the block
// time-out counts from its last progress (its RTS or its last packets).
// One still waiting for its address has made none since it began, and the
// caller's own count from the start applies.
bool StalledPastTimeout(const CmTxSession& tx, int32_t blockTimeout) {
    if (!ConnectionOpen(tx)) return true;
    return tx.SinceProgress >= (blockTimeout < 0 ? 0 : blockTimeout);
}

}  // namespace

bool AbandonTransportSend(int clientIndex) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return false;
    const ClientRecord& client = ClientData[clientIndex];
    if (LastSendIsBroadcast(client) || client.J1939.CmTxPending == 0) return false;
    const int c = client.ConnectIndex;
    if (c < 0 || c >= kMaxConnections) return false;
    bool goesOn = false;
    for (AddressSlot& slot : ConnectData[c].AddressSlots) {
        for (CmTxSession& tx : slot.Transport.CmTx) {
            if (tx.State == CmTxState::Free || tx.Client != clientIndex || tx.Block == 0) continue;
            if (!StalledPastTimeout(tx, client.Settings.BlockTimeout)) {
                goesOn = true;
                continue;
            }
            DebugLog(1, "   CM TX given up by the blocked sender: Destination %d", tx.Destination);
            if (ConnectionOpen(tx)) SendCmTxAbort(c, slot, tx, J1939_ABORT_TIMEOUT);
            EndCmTransfer(tx, TransferEnd::Failed);
        }
    }
    return !goesOn;
}

bool TransportSendPending(int clientIndex) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return false;
    const J1939ClientState& j1939 = ClientData[clientIndex].J1939;
    return j1939.BamTxPending != 0 || j1939.CmTxPending != 0;
}
