// Received transport frames: sorted by PGN and addresses, then handed to one
// handler per control byte. Also the connection-mode tick and the stop of a
// slot's transfers.
#include "driver/api/handlers.h"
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
    if (frame.Data[0] == kTpRts) OnEchoRts(connectIndex, slot, frame);
    if (frame.Data[0] == kTpAbort) OnEchoAbort(slot, frame);
}

}  // namespace

int OnCmControl(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    if (frame.Loopback) {
        OnOwnControl(connectIndex, slot, frame);
        return 1;
    }
    switch (frame.Data[0]) {
        case kTpRts: OnRts(connectIndex, slot, frame); break;
        case kTpCts: OnCts(connectIndex, slot, frame); break;
        case kTpEndOfMsgAck: OnEndOfMsgAck(connectIndex, slot, frame); break;
        case kTpAbort: OnAbort(connectIndex, slot, frame); break;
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
    if (frame.Ps == kGlobalAddress) {
        if (frame.Data[0] == kTpBam) OnBamAnnounce(connectIndex, frame);
        return;
    }
    if (AddressSlot* slot = SlotOfFrame(connectIndex, frame)) OnCmControl(connectIndex, *slot, frame);
}

void OnDataFrame(int connectIndex, const TpFrame& frame) {
    if (frame.Ps == kGlobalAddress) {
        OnBamData(connectIndex, frame);
        return;
    }
    if (AddressSlot* slot = SlotOfFrame(connectIndex, frame)) OnCmData(connectIndex, *slot, frame);
}

constexpr uint32_t kIdentifierBytes = 4;

}  // namespace

int OnTransportFrame(int connectIndex, const PASSTHRU_MSG& msg) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return 0;
    if (ConnectData[connectIndex].IsAppPacketizingIncomingMsgs != 0) return 0;
    if (msg.ExtraDataIndex < kIdentifierBytes) return 0;
    if ((msg.Data[0] & 0x03) != 0) return 0;  // data page bits: not J1939-21 transport
    uint8_t pf = msg.Data[1];
    if (pf != kPfTpCm && pf != kPfTpDt) return 0;
    TpFrame frame;
    // A transport frame with fewer than 8 data bytes is taken and dropped.
    if (!ReadTpFrame(msg, frame)) return 1;
    if (pf == kPfTpCm) OnControlFrame(connectIndex, frame);
    else OnDataFrame(connectIndex, frame);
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
        if (ConnectionOpen(tx)) SendCmTxAbort(connectIndex, slot, tx, AbortReason::Resources);
    for (const CmRxSession& rx : slot.Transport.CmRx)
        if (rx.State == CmRxState::Receiving) SendRxAbort(connectIndex, slot, rx.Source, rx.Pgn, AbortReason::Resources);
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
        if (ConnectionOpen(tx)) SendCmTxAbort(connectIndex, slot, tx, AbortReason::Resources);
        RunCmTxMachine(connectIndex, slot, i, CmTxEvent::Stop, nullptr);
    }
}
