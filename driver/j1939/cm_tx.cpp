// J1939 connection-mode (RTS/CTS) transmission: up to 8 per slot, one per
// destination. Bursts of TP.DT answer each CTS.
#include <algorithm>
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939_priv.h"

namespace {

// One burst of TP.DT between building and writing, shared by all slots.
PASSTHRU_MSG BurstBuffer[kCmBurstMax];

int PacketsOf(const CmTxSession& tx) { return PacketCount(tx.Length); }

// SinceProgress stops growing here: far beyond any block time-out, and never
// near the end of its range however long a receiver holds the connection.
constexpr int32_t kSinceProgressCapMs = 0x40000000;

// The tick's share of the time without progress.
void CountWithoutProgress(CmTxSession& tx) {
    if (tx.SinceProgress < kSinceProgressCapMs) tx.SinceProgress += kTickPeriodMs;
}

// The RTS opens the connection and starts its time-out: the J2534 status.
int32_t SendRts(int connectIndex, AddressSlot& slot, CmTxSession& tx) {
    DebugLog(2, "   Send CM RTS Message");
    TpData rts = BuildRts(tx.Length, static_cast<uint8_t>(kCmBurstMax), tx.Pgn);
    int32_t status = SendTpFrame(connectIndex, slot, tx.Client, J1939_PF_TP_CM, tx.Destination, rts);
    if (status != STATUS_NOERROR) {
        DebugLog(2, "Sending CM RTS msg failed %ld", static_cast<long>(status));
        return status;
    }
    tx.State = CmTxState::WaitCts;
    tx.Timer = 0;
    tx.SinceProgress = 0;
    return status;
}

// A new transmission: the RTS goes out now when the address is ours, else
// once its claim stands. A refused RTS leaves no transfer.
int16_t OpenTransmission(int connectIndex, AddressSlot& slot, CmTxSession& tx) {
    if (!SlotHoldsAddress(slot)) {
        tx.State = CmTxState::WaitAddress;
        return 0;
    }
    int32_t status = SendRts(connectIndex, slot, tx);
    if (status == STATUS_NOERROR) return 0;
    tx.State = CmTxState::Free;
    return SET_ERROR(ERR_MESSAGE_NOT_SENT, "Sending CM RTS msg failed %ld", static_cast<long>(status));
}

// A transmission accepted during the claim: its RTS at the first tick that
// finds the address claimed. The call that started it has returned, so a
// refused RTS ends it like any failed transfer.
int16_t RunWaitingForAddress(int connectIndex, AddressSlot& slot, CmTxSession& tx, CmTxEvent event) {
    if (event == CmTxEvent::Stop) {
        EndCmTransfer(tx, TransferEnd::Failed);
        return 0;
    }
    if (event == CmTxEvent::Tick) CountWithoutProgress(tx);
    if (event != CmTxEvent::Tick || !SlotHoldsAddress(slot)) return 0;
    if (SendRts(connectIndex, slot, tx) != STATUS_NOERROR) EndCmTransfer(tx, TransferEnd::Failed);
    return 0;
}

// The packets a CTS asked for, at most 16 and never past the last packet.
int16_t SendBurst(int connectIndex, AddressSlot& slot, CmTxSession& tx) {
    int count = std::min({tx.Granted, kCmBurstMax, PacketsOf(tx) - tx.Sequence + 1});
    DebugLog(2, "   Send CM Data Msgs Seq = %d", tx.Sequence);
    for (int i = 0; i < count; ++i) {
        TpData packet = BuildDataPacket(static_cast<uint8_t>(tx.Sequence + i), tx.Data, tx.Length);
        BuildTpMessage(BurstBuffer[i], slot.ProtocolId, tx.Client, J1939_PF_TP_DT, tx.Destination, slot.Address,
                       packet);
    }
    int32_t status = WriteFrames(connectIndex, BurstBuffer, static_cast<uint32_t>(count));
    if (status != STATUS_NOERROR) {
        // The transfer waits for a new CTS, or ends at its time-out.
        DebugLog(2, "Sending Data CM msg failed %ld", static_cast<long>(status));
        return SET_ERROR(ERR_MESSAGE_NOT_SENT, "Sending Data CM msg failed %ld", static_cast<long>(status));
    }
    tx.SinceProgress = 0;
    tx.Sequence = static_cast<uint8_t>(tx.Sequence + count - 1);
    if (tx.Sequence >= PacketsOf(tx)) {
        tx.State = CmTxState::WaitEom;
    } else {
        ++tx.Sequence;
        tx.State = CmTxState::WaitCts;
    }
    return 0;
}

// A CTS: 0 packets holds the connection; a packet number outside the message
// cannot be answered with data and ends it.
int16_t OnCtsFrame(int connectIndex, AddressSlot& slot, CmTxSession& tx, const TpFrame& frame) {
    int granted = frame.Data[1];
    int next = frame.Data[2];
    tx.Timer = 0;
    tx.Granted = granted;
    if (granted == 0) return 0;
    if (next < 1 || next > PacketsOf(tx)) {
        SendCmTxAbort(connectIndex, slot, tx, J1939_ABORT_BAD_SEQUENCE);
        EndCmTransfer(tx, TransferEnd::Failed);
        return 0;
    }
    tx.Sequence = static_cast<uint8_t>(next);
    return SendBurst(connectIndex, slot, tx);
}

int16_t OnTxTick(int connectIndex, AddressSlot& slot, CmTxSession& tx) {
    tx.Timer += kTickPeriodMs;
    CountWithoutProgress(tx);
    if (tx.Timer < kCmTimeoutMs) return 0;
    SendCmTxAbort(connectIndex, slot, tx, J1939_ABORT_TIMEOUT);
    EndCmTransfer(tx, TransferEnd::Failed);
    return 0;
}

// The events of a running transmission (WaitCts or WaitEom).
int16_t RunActive(int connectIndex, AddressSlot& slot, CmTxSession& tx, CmTxEvent event, const TpFrame* frame) {
    switch (event) {
        case CmTxEvent::Start: return 0;
        case CmTxEvent::CtsReceived: return frame != nullptr ? OnCtsFrame(connectIndex, slot, tx, *frame) : 0;
        case CmTxEvent::AbortReceived: EndCmTransfer(tx, TransferEnd::Failed); return 0;
        case CmTxEvent::EomReceived:
            // Only an acknowledgment after the last packet completes the message.
            if (tx.State == CmTxState::WaitEom) EndCmTransfer(tx, TransferEnd::Completed);
            return 0;
        case CmTxEvent::Tick: return OnTxTick(connectIndex, slot, tx);
        case CmTxEvent::Stop: EndCmTransfer(tx, TransferEnd::Failed); return 0;
    }
    return 0;
}

}  // namespace

void SendCmTxAbort(int connectIndex, const AddressSlot& slot, const CmTxSession& tx, AbortReason reason) {
    DebugLog(2, "   Send CM Abort Message");
    int32_t status =
        SendTpFrame(connectIndex, slot, tx.Client, J1939_PF_TP_CM, tx.Destination, BuildAbort(reason, tx.Pgn));
    if (status != STATUS_NOERROR) DebugLog(2, "Sending CM Abort msg failed %ld", static_cast<long>(status));
}

int16_t RunCmTxMachine(int connectIndex, AddressSlot& slot, int index, CmTxEvent event, const TpFrame* frame) {
    if (index < 0 || index >= kCmTxSessions) return 0;
    CmTxSession& tx = slot.Transport.CmTx[index];
    switch (tx.State) {
        case CmTxState::Free: return event == CmTxEvent::Start ? OpenTransmission(connectIndex, slot, tx) : 0;
        case CmTxState::WaitAddress: return RunWaitingForAddress(connectIndex, slot, tx, event);
        case CmTxState::WaitCts:
        case CmTxState::WaitEom: return RunActive(connectIndex, slot, tx, event, frame);
    }
    return 0;
}

int FindCmTx(const AddressSlot& slot, uint8_t peer, const Pgn3& pgn) {
    for (int i = 0; i < kCmTxSessions; ++i) {
        const CmTxSession& tx = slot.Transport.CmTx[i];
        if (ConnectionOpen(tx) && tx.Destination == peer && tx.Pgn == pgn) return i;
    }
    return -1;
}

int16_t StartCmSend(int clientIndex, const uint8_t* message, int16_t size, int16_t notify, AddressSlot& slot,
                    int16_t block) {
    uint8_t destination = message[RP1210_J1939_TX_DESTINATION];
    int free = -1;
    for (int i = kCmTxSessions - 1; i >= 0; --i) {
        const CmTxSession& tx = slot.Transport.CmTx[i];
        if (tx.State == CmTxState::Free)
            free = i;
        else if (tx.Destination == destination)
            return RETURN_ERROR(ERR_MESSAGE_NOT_SENT, "J1939 CM TX already sending to this address: %d", destination);
    }
    if (free < 0) return RETURN_ERROR(ERR_TX_QUEUE_FULL, "J1939 CM TX buffer full: %d", kCmTxSessions);
    CmTxSession& tx = slot.Transport.CmTx[free];
    J1939ClientState& client = ClientData[clientIndex].J1939;
    int16_t& nextNumber = ClientData[clientIndex].Traffic.TxMessageNumber;
    tx.Client = clientIndex;
    tx.Block = block != 0 ? 1 : 0;
    tx.MessageNumber = notify != 0 ? nextNumber : 0;
    tx.Length = size - RP1210_J1939_TX_DATA;
    tx.Timer = 0;
    tx.SinceProgress = 0;
    tx.Granted = 0;
    tx.Sequence = 1;
    tx.Pgn = TransportPgn(message + RP1210_J1939_TX_PGN);
    tx.Source = message[RP1210_J1939_TX_SOURCE];
    tx.Destination = destination;
    std::memcpy(tx.Data, message + RP1210_J1939_TX_DATA, static_cast<size_t>(tx.Length));
    DebugLog(1, "   Setup CM Message");
    int16_t result = RunCmTxMachine(ClientData[clientIndex].ConnectIndex, slot, free, CmTxEvent::Start, nullptr);
    if (result != 0) {
        tx.MessageNumber = 0;
        return result;
    }
    if (block != 0) {
        client.CmTxPending = 1;
        client.TransportSendFailed = 0;
    }
    if (notify == 0) return 0;
    nextNumber = static_cast<int16_t>(nextNumber >= RP1210_LAST_TX_MESSAGE_NUMBER ? 1 : nextNumber + 1);
    return tx.MessageNumber;
}
