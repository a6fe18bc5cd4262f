// J1939 broadcast (BAM) transmission: the entry of every transport send, and
// the one broadcast per slot, paced by the tick.
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939_priv.h"

namespace {

int16_t TakeMessageNumber(int clientIndex) {
    int16_t& next = ClientData[clientIndex].Traffic.TxMessageNumber;
    int16_t number = next;
    next = static_cast<int16_t>(next >= RP1210_LAST_TX_MESSAGE_NUMBER ? 1 : next + 1);
    return number;
}

int16_t RefuseWithoutAddress(int clientIndex) {
    if (ClientData[clientIndex].J1939.AddressRequested != 0)
        return RETURN_ERROR(ERR_ADDRESS_LOST, "BAM: J1939 Address has been lost, no TX allowed");
    return RETURN_ERROR(ERR_ADDRESS_NEVER_CLAIMED, "BAM: Need to protect a J1939 Address, no TX allowed");
}

int16_t SetUpBroadcast(int clientIndex, const uint8_t* message, int16_t size, int16_t notify, int16_t block,
                       AddressSlot& slot) {
    if (RunBamTxMachine(ClientData[clientIndex].ConnectIndex, slot, BamEvent::Start) != 0) return ERR_TX_QUEUE_FULL;
    BamTxSession& tx = slot.Transport.BamTx;
    tx.Client = clientIndex;
    tx.Block = block != 0 ? 1 : 0;
    tx.Length = size - RP1210_J1939_TX_DATA;
    tx.Pgn = TransportPgn(message + RP1210_J1939_TX_PGN);
    tx.Source = message[RP1210_J1939_TX_SOURCE];
    std::memcpy(tx.Data, message + RP1210_J1939_TX_DATA, static_cast<size_t>(tx.Length));
    if (block != 0) {
        ClientData[clientIndex].J1939.BamTxPending = 1;
        ClientData[clientIndex].J1939.TransportSendFailed = 0;
    }
    uint8_t* last = ClientData[clientIndex].Traffic.LastTxMessage;
    last[RP1210_J1939_TX_HOW_PRIORITY] = kBamMarker;
    last[RP1210_J1939_TX_DESTINATION] = J1939_GLOBAL_ADDRESS;
    DebugLog(1, "   Setup BAM Message");
    tx.MessageNumber = notify != 0 ? TakeMessageNumber(clientIndex) : 0;
    return tx.MessageNumber;
}

}  // namespace

int16_t StartTransportSend(int clientIndex, const uint8_t* message, int16_t size, int16_t notify, int16_t block) {
    if (clientIndex < 0 || clientIndex >= kMaxClients || message == nullptr) return ERR_INVALID_CLIENT_ID;
    int connectIndex = ClientData[clientIndex].ConnectIndex;
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return ERR_INVALID_CLIENT_ID;
    if (ConnectData[connectIndex].IsAppPacketizingIncomingMsgs != 0)
        return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "App is packetizing, message to long for state");
    int length = size - RP1210_J1939_TX_DATA;
    if (length < J1939_TP_MIN_SIZE || length > J1939_TP_MAX_SIZE)
        return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "J1939 Message to long - %d", size);
    AddressSlot* slot = MemberSlot(clientIndex, message[RP1210_J1939_TX_SOURCE]);
    if (slot == nullptr) return RefuseWithoutAddress(clientIndex);
    if ((message[RP1210_J1939_TX_HOW_PRIORITY] & RP1210_J1939_HOW_BAM) == 0 &&
        message[RP1210_J1939_TX_DESTINATION] != J1939_GLOBAL_ADDRESS)
        return StartCmSend(clientIndex, message, size, notify, *slot, block);
    return SetUpBroadcast(clientIndex, message, size, notify, block, *slot);
}

namespace {

void SendAnnounce(int connectIndex, AddressSlot& slot) {
    BamTxSession& tx = slot.Transport.BamTx;
    DebugLog(1, "   Send BAM first Message");
    int32_t status =
        SendTpFrame(connectIndex, slot, tx.Client, J1939_PF_TP_CM, J1939_GLOBAL_ADDRESS, BuildBam(tx.Length, tx.Pgn));
    if (status != STATUS_NOERROR) {
        DebugLog(2, "Sending first BAM msg failed %ld", static_cast<long>(status));
        EndBamTransfer(tx, TransferEnd::Failed);
        return;
    }
    tx.State = BamTxState::Sending;
    tx.TicksToNext = kBamPacketGapTicks;
}

void SendNextPacket(int connectIndex, AddressSlot& slot) {
    BamTxSession& tx = slot.Transport.BamTx;
    if (--tx.TicksToNext > 0) return;
    DebugLog(1, "   Send BAM Next Message Seq = %d", tx.Sequence);
    TpData packet = BuildDataPacket(tx.Sequence, tx.Data, tx.Length);
    int32_t status = SendTpFrame(connectIndex, slot, tx.Client, J1939_PF_TP_DT, J1939_GLOBAL_ADDRESS, packet);
    if (status != STATUS_NOERROR) {
        DebugLog(2, "Sending next BAM msg failed %ld", static_cast<long>(status));
        EndBamTransfer(tx, TransferEnd::Failed);
        return;
    }
    if (tx.Sequence * J1939_TP_BYTES_PER_PACKET >= tx.Length) {
        EndBamTransfer(tx, TransferEnd::Completed);
        return;
    }
    ++tx.Sequence;
    tx.TicksToNext = kBamPacketGapTicks;
}

int16_t RefuseBusy() { return RETURN_ERROR(ERR_TX_QUEUE_FULL, "J1939 BAM busy sending, can only send 1 at a time"); }

}  // namespace

int16_t RunBamTxMachine(int connectIndex, AddressSlot& slot, BamEvent event) {
    BamTxSession& tx = slot.Transport.BamTx;
    switch (tx.State) {
        case BamTxState::Idle:
            if (event == BamEvent::Start) {
                tx.Sequence = 1;
                tx.State = BamTxState::FirstPending;
            }
            return 0;
        case BamTxState::FirstPending:
            if (event == BamEvent::Start) return RefuseBusy();
            // While the address is being claimed the announce waits.
            if (event == BamEvent::Tick && SlotHoldsAddress(slot)) SendAnnounce(connectIndex, slot);
            if (event == BamEvent::Stop) EndBamTransfer(tx, TransferEnd::Failed);
            return 0;
        case BamTxState::Sending:
            if (event == BamEvent::Start) return RefuseBusy();
            if (event == BamEvent::Tick) SendNextPacket(connectIndex, slot);
            if (event == BamEvent::Stop) EndBamTransfer(tx, TransferEnd::Failed);
            return 0;
    }
    return 0;
}
