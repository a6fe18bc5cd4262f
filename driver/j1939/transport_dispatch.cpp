// Received transport frames: sorted by PGN and addresses, then handed to one
// handler per control byte. Also the connection-mode tick and the stop of a
// slot's transfers.
#include "driver/diag/debug_log.h"
#include "driver/j1939/j1939_priv.h"

namespace {

void OnCts(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    int index = FindCmTx(slot, frame.Sa, CmPgn(frame.Data));
    if (index >= 0) RunCmTxMachine(connectIndex, slot, index, CmTxEvent::CtsReceived, &frame);
}

void OnEndOfMsgAck(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    int index = FindCmTx(slot, frame.Sa, CmPgn(frame.Data));
    if (index >= 0) RunCmTxMachine(connectIndex, slot, index, CmTxEvent::EomReceived, &frame);
}

// An Abort concerns our transmission to that node and our reception from it,
// for its PGN.
void OnAbort(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    Pgn3 pgn = CmPgn(frame.Data);
    int tx = FindCmTx(slot, frame.Sa, pgn);
    if (tx >= 0) RunCmTxMachine(connectIndex, slot, tx, CmTxEvent::AbortReceived, &frame);
    int rx = FindCmRx(slot, frame.Sa);
    if (rx >= 0 && slot.Transport.CmRx[rx].Pgn == pgn)
        RunCmRxMachine(connectIndex, slot, rx, CmRxEvent::AbortReceived, &frame);
}

void OnUnknownControl(const AddressSlot& slot, const TpFrame& frame) {
    if (FindCmTx(slot, frame.Sa, CmPgn(frame.Data)) >= 0)
        DebugLog(1, "  Received unknow CM message for TX %d", frame.Data[0]);
}

void OnOwnControl(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    if (frame.Data[0] == J1939_TP_CMD_RTS) OnEchoRts(connectIndex, slot, frame);
    if (frame.Data[0] == J1939_TP_CMD_ABORT) OnEchoAbort(slot, frame);
}

}  // namespace

int OnCmControl(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    if (frame.Loopback) {
        OnOwnControl(connectIndex, slot, frame);
        return 1;
    }
    switch (frame.Data[0]) {
        case J1939_TP_CMD_RTS: OnRts(connectIndex, slot, frame); break;
        case J1939_TP_CMD_CTS: OnCts(connectIndex, slot, frame); break;
        case J1939_TP_CMD_EOMA: OnEndOfMsgAck(connectIndex, slot, frame); break;
        case J1939_TP_CMD_ABORT: OnAbort(connectIndex, slot, frame); break;
        default: OnUnknownControl(slot, frame); break;
    }
    return 1;
}

namespace {

// The slot a connection-mode frame concerns: the one holding its
// destination, or, for the loopback of a frame we sent, its source.
AddressSlot* SlotOfFrame(int connectIndex, const TpFrame& frame) {
    return SlotWithAddress(connectIndex, frame.Loopback ? frame.Sa : frame.Ps);
}

void OnControlFrame(int connectIndex, const TpFrame& frame) {
    if (frame.Ps == J1939_GLOBAL_ADDRESS) {
        if (frame.Data[0] == J1939_TP_CMD_BAM) OnBamAnnounce(connectIndex, frame);
        return;
    }
    if (AddressSlot* slot = SlotOfFrame(connectIndex, frame)) OnCmControl(connectIndex, *slot, frame);
}

void OnDataFrame(int connectIndex, const TpFrame& frame) {
    if (frame.Ps == J1939_GLOBAL_ADDRESS) {
        OnBamData(connectIndex, frame);
        return;
    }
    if (AddressSlot* slot = SlotOfFrame(connectIndex, frame)) OnCmData(connectIndex, *slot, frame);
}

}  // namespace

int OnTransportFrame(int connectIndex, const PASSTHRU_MSG& msg) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return 0;
    if (ConnectData[connectIndex].IsAppPacketizingIncomingMsgs != 0) return 0;
    if (msg.ExtraDataIndex < J2534_CAN_ID_BYTES) return 0;
    if ((msg.Data[0] & 0x03) != 0) return 0;  // data page bits: not J1939-21 transport
    uint8_t pf = msg.Data[1];
    if (pf != J1939_PF_TP_CM && pf != J1939_PF_TP_DT) return 0;
    TpFrame frame;
    // A transport frame with fewer than 8 data bytes is taken and dropped.
    if (!ReadTpFrame(msg, frame)) return 1;
    if (pf == J1939_PF_TP_CM)
        OnControlFrame(connectIndex, frame);
    else
        OnDataFrame(connectIndex, frame);
    return 1;
}

void TickCmTransport(int connectIndex, AddressSlot& slot) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return;
    for (int i = 0; i < kCmTxSessions; ++i) RunCmTxMachine(connectIndex, slot, i, CmTxEvent::Tick, nullptr);
    for (int i = 0; i < kCmRxSessions; ++i) RunCmRxMachine(connectIndex, slot, i, CmRxEvent::Tick, nullptr);
}

namespace {

// A released address tells each peer of an open session that it ends.
void AbortOpenSessions(int connectIndex, AddressSlot& slot) {
    for (const CmTxSession& tx : slot.Transport.CmTx)
        if (ConnectionOpen(tx)) SendCmTxAbort(connectIndex, slot, tx, J1939_ABORT_RESOURCES);
    for (const CmRxSession& rx : slot.Transport.CmRx)
        if (rx.State == CmRxState::Receiving) SendRxAbort(connectIndex, slot, rx.Source, rx.Pgn, J1939_ABORT_RESOURCES);
}

}  // namespace

void StopSlotTransfers(int connectIndex, AddressSlot& slot, SlotStop why) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return;
    if (why == SlotStop::Released) AbortOpenSessions(connectIndex, slot);
    RunBamTxMachine(connectIndex, slot, BamEvent::Stop);
    for (int i = 0; i < kCmTxSessions; ++i) RunCmTxMachine(connectIndex, slot, i, CmTxEvent::Stop, nullptr);
    for (int i = 0; i < kCmRxSessions; ++i) RunCmRxMachine(connectIndex, slot, i, CmRxEvent::Stop, nullptr);
}

void StopClientTransfers(int connectIndex, AddressSlot& slot, int clientIndex) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return;
    if (slot.Transport.BamTx.Client == clientIndex) RunBamTxMachine(connectIndex, slot, BamEvent::Stop);
    for (int i = 0; i < kCmTxSessions; ++i) {
        CmTxSession& tx = slot.Transport.CmTx[i];
        if (tx.State == CmTxState::Free || tx.Client != clientIndex) continue;
        if (ConnectionOpen(tx)) SendCmTxAbort(connectIndex, slot, tx, J1939_ABORT_RESOURCES);
        RunCmTxMachine(connectIndex, slot, i, CmTxEvent::Stop, nullptr);
    }
}
