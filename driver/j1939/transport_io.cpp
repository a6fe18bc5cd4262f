// What the transport files share: finding slots, writing frames, and ending
// a transfer for its sender.
#include "driver/j1939/j1939_priv.h"
#include "driver/passthru/passthru_api.h"
#include "driver/traffic/traffic.h"

AddressSlot* SlotWithAddress(int connectIndex, uint8_t address) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections || address == kFreeAddress) return nullptr;
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots)
        if (slot.Address == address) return &slot;
    return nullptr;
}

AddressSlot* MemberSlot(int clientIndex, uint8_t address) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return nullptr;
    AddressSlot* slot = SlotWithAddress(ClientData[clientIndex].ConnectIndex, address);
    return slot != nullptr && slot->Members[clientIndex] ? slot : nullptr;
}

int32_t WriteFrames(int connectIndex, PASSTHRU_MSG* msgs, uint32_t count) {
    uint32_t written = count;
    return PassThru.PassThruWriteMsgs(static_cast<uint32_t>(ConnectData[connectIndex].ChannelID), msgs, &written, 0);
}

int32_t SendTpFrame(int connectIndex, const AddressSlot& slot, int senderClient, uint8_t pf, uint8_t destination,
                    const TpData& data) {
    PASSTHRU_MSG msg;
    BuildTpMessage(msg, slot.ProtocolId, senderClient, pf, destination, slot.Address, data);
    return WriteFrames(connectIndex, &msg, 1);
}

namespace {

constexpr uint32_t kFailureFlag = 128;

// Notification, pending flag and poll outcome of the sender of a transfer.
void EndForSender(int client, int32_t block, int16_t& number, int32_t J1939ClientState::*pending, TransferEnd end) {
    if (client < 0 || client >= kMaxClients) return;
    if (number != 0) {
        uint32_t value = static_cast<uint32_t>(number) + (end == TransferEnd::Failed ? kFailureFlag : 0);
        NotifyClient(client, ERR_TXMESSAGE_STATUS, value);
        number = 0;
    }
    if (block != 0) {
        ClientData[client].J1939.*pending = 0;
        ClientData[client].J1939.TransportSendFailed = end == TransferEnd::Failed ? 1 : 0;
    }
}

}  // namespace

void EndBamTransfer(BamTxSession& tx, TransferEnd end) {
    EndForSender(tx.Client, tx.Block, tx.MessageNumber, &J1939ClientState::BamTxPending, end);
    tx.Block = 0;
    tx.State = BamTxState::Idle;
}

void EndCmTransfer(CmTxSession& tx, TransferEnd end) {
    EndForSender(tx.Client, tx.Block, tx.MessageNumber, &J1939ClientState::CmTxPending, end);
    tx.Block = 0;
    tx.State = CmTxState::Free;
}

void ResetTransportFields(TransportFields& transport) {
    transport.BamTx.State = BamTxState::Idle;
    transport.BamTx.Client = -1;
    transport.BamTx.Block = 0;
    transport.BamTx.MessageNumber = 0;
    for (CmTxSession& tx : transport.CmTx) {
        tx.State = CmTxState::Free;
        tx.Client = -1;
        tx.Block = 0;
        tx.MessageNumber = 0;
    }
    for (CmRxSession& rx : transport.CmRx) rx.State = CmRxState::Idle;
}
