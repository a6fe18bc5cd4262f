// J1939 connection-mode (RTS/CTS) reception: up to 10 per slot, one per
// sender, answered with CTS windows and an EndOfMsgAck once every packet is
// in; and the echo receptions that reassemble the loopback of our own
// transmissions.
#include <algorithm>
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/j1939/j1939_priv.h"

namespace {

bool HasPacket(const CmRxSession& rx, int packet) {
    return (rx.ReceivedMap[(packet - 1) / 8] >> ((packet - 1) % 8)) & 1;
}

void MarkPacket(CmRxSession& rx, int packet) {
    rx.ReceivedMap[(packet - 1) / 8] = static_cast<uint8_t>(rx.ReceivedMap[(packet - 1) / 8] | 1 << ((packet - 1) % 8));
}

int FirstMissing(const CmRxSession& rx) {
    for (int packet = 1; packet <= rx.Packets; ++packet)
        if (!HasPacket(rx, packet)) return packet;
    return rx.Packets + 1;
}

// Receive-side frames carry the slot owner's tag and go to the sender.
int32_t SendRxFrame(int connectIndex, const AddressSlot& slot, uint8_t peer, const TpData& data) {
    return SendTpFrame(connectIndex, slot, slot.OwnerClient, J1939_PF_TP_CM, peer, data);
}

bool SendCts(int connectIndex, const AddressSlot& slot, CmRxSession& rx, int from) {
    // At most what the sender allows per CTS, and never more than remains.
    int granted = std::min(rx.MaxPerCts, rx.Packets - from + 1);
    rx.WindowGranted = granted;
    rx.WindowEnd = from + granted - 1;
    rx.WindowReceived = 0;
    DebugLog(2, "   Send CM CTS Message to %d", rx.Source);
    TpData cts = BuildCts(static_cast<uint8_t>(granted), static_cast<uint8_t>(from), rx.Pgn);
    int32_t status = SendRxFrame(connectIndex, slot, rx.Source, cts);
    if (status == STATUS_NOERROR) return true;
    DebugLog(2, "Sending CM CTS msg failed %ld", static_cast<long>(status));
    return false;
}

void SendEom(int connectIndex, const AddressSlot& slot, const CmRxSession& rx) {
    DebugLog(2, "   Send CM EOM Message to %d", rx.Source);
    int32_t status = SendRxFrame(connectIndex, slot, rx.Source, BuildEndOfMsgAck(rx.Size, rx.Pgn));
    if (status != STATUS_NOERROR) DebugLog(2, "Sending CM EOM msg failed %ld", static_cast<long>(status));
}

void OpenFromRts(CmRxSession& rx, const TpFrame& frame, CmRxState state) {
    rx.State = state;
    rx.Size = CmSize(frame.Data);
    rx.Packets = CmPackets(frame.Data);
    rx.Timer = 0;
    rx.MaxPerCts = frame.Data[4];
    rx.WindowEnd = 0;
    rx.WindowGranted = 0;
    rx.WindowReceived = 0;
    rx.ReceivedCount = 0;
    rx.Retransmits = 0;
    rx.EchoClient = state == CmRxState::Echo ? frame.SenderClient : -1;
    std::fill(std::begin(rx.ReceivedMap), std::end(rx.ReceivedMap), uint8_t{0});
    rx.Pgn = CmPgn(frame.Data);
    rx.Priority = frame.Priority;
    rx.Source = frame.Sa;
    rx.Destination = frame.Ps;
}

// Stores a packet; false for a packet number outside the message (packet 0
// included), which is ignored.
bool StorePacket(CmRxSession& rx, const TpFrame& frame) {
    int packet = frame.Data[0];
    if (packet < 1 || packet > rx.Packets) return false;
    rx.Timer = 0;
    std::memcpy(rx.Data + (packet - 1) * J1939_TP_BYTES_PER_PACKET, frame.Data + 1, J1939_TP_BYTES_PER_PACKET);
    if (!HasPacket(rx, packet)) {
        MarkPacket(rx, packet);
        ++rx.ReceivedCount;
    }
    ++rx.WindowReceived;
    return true;
}

// After the packets of a window: the next window, or the missing packets
// again, or an Abort once that was asked too often.
void NextWindow(int connectIndex, const AddressSlot& slot, CmRxSession& rx) {
    int missing = FirstMissing(rx);
    if (missing <= rx.WindowEnd) {
        if (++rx.Retransmits > kCmMaxRetransmits) {
            SendRxAbort(connectIndex, slot, rx.Source, rx.Pgn, J1939_ABORT_RETRANSMIT_LIMIT);
            rx.State = CmRxState::Idle;
            return;
        }
    } else {
        rx.Retransmits = 0;
    }
    SendCts(connectIndex, slot, rx, missing);
}

int OnData(int connectIndex, const AddressSlot& slot, CmRxSession& rx, const TpFrame& frame) {
    if (!StorePacket(rx, frame)) return 1;
    if (rx.ReceivedCount == rx.Packets) {
        if (rx.State == CmRxState::Echo) {
            DeliverCmEcho(rx, frame.Timestamp);
        } else {
            DeliverCmMessage(connectIndex, slot, rx, frame.Timestamp);
            SendEom(connectIndex, slot, rx);
        }
        rx.State = CmRxState::Idle;
        return 2;
    }
    if (rx.State == CmRxState::Echo) return 1;
    bool windowOver = rx.WindowReceived >= rx.WindowGranted || frame.Data[0] == rx.WindowEnd;
    if (windowOver) NextWindow(connectIndex, slot, rx);
    return 1;
}

void OnRxTick(int connectIndex, const AddressSlot& slot, CmRxSession& rx) {
    rx.Timer += kTickPeriodMs;
    if (rx.Timer < kCmTimeoutMs) return;
    CmRxState was = rx.State;
    rx.State = CmRxState::Idle;
    DebugLog(1, "   CM RX timeout: Source %d", rx.Source);
    if (was == CmRxState::Receiving) SendRxAbort(connectIndex, slot, rx.Source, rx.Pgn, J1939_ABORT_TIMEOUT);
}

int RunOpen(int connectIndex, AddressSlot& slot, CmRxSession& rx, CmRxEvent event, const TpFrame* frame) {
    switch (event) {
        case CmRxEvent::RtsReceived:
            if (frame == nullptr || rx.State == CmRxState::Echo) return 0;
            // A new RTS from the same sender restarts its connection.
            OpenFromRts(rx, *frame, CmRxState::Receiving);
            if (!SendCts(connectIndex, slot, rx, 1)) rx.State = CmRxState::Idle;
            return 0;
        case CmRxEvent::DataReceived: return frame != nullptr ? OnData(connectIndex, slot, rx, *frame) : 1;
        case CmRxEvent::AbortReceived:
        case CmRxEvent::Stop: rx.State = CmRxState::Idle; return 0;
        case CmRxEvent::Tick: OnRxTick(connectIndex, slot, rx); return 0;
    }
    return 0;
}

// A size, a packet count and a window that a connection can complete with;
// otherwise the J1939 reason of the Abort that refuses it.
bool LawfulRts(const uint8_t* d, AbortReason& reason) {
    int size = CmSize(d);
    reason = size > J1939_TP_MAX_SIZE ? J1939_ABORT_TOO_LARGE : J1939_ABORT_OTHER;
    return size >= J1939_TP_MIN_SIZE && size <= J1939_TP_MAX_SIZE && CmPackets(d) == PacketCount(size) && d[4] != 0;
}

}  // namespace

void SendRxAbort(int connectIndex, const AddressSlot& slot, uint8_t peer, const Pgn3& pgn, AbortReason reason) {
    DebugLog(2, "   Send CM RX Abort Message to %d", peer);
    int32_t status = SendRxFrame(connectIndex, slot, peer, BuildAbort(reason, pgn));
    if (status != STATUS_NOERROR) DebugLog(2, "Sending CM RX Abort msg failed %ld", static_cast<long>(status));
}

int RunCmRxMachine(int connectIndex, AddressSlot& slot, int index, CmRxEvent event, const TpFrame* frame) {
    if (index < 0 || index >= kCmRxSessions) return 0;
    CmRxSession& rx = slot.Transport.CmRx[index];
    switch (rx.State) {
        case CmRxState::Idle:
            if (event != CmRxEvent::RtsReceived || frame == nullptr) return 0;
            OpenFromRts(rx, *frame, CmRxState::Receiving);
            if (!SendCts(connectIndex, slot, rx, 1)) rx.State = CmRxState::Idle;
            return 0;
        case CmRxState::Receiving:
        case CmRxState::Echo: return RunOpen(connectIndex, slot, rx, event, frame);
    }
    return 0;
}

int FindCmRx(const AddressSlot& slot, uint8_t peer) {
    for (int i = 0; i < kCmRxSessions; ++i) {
        const CmRxSession& rx = slot.Transport.CmRx[i];
        if (rx.State == CmRxState::Receiving && rx.Source == peer) return i;
    }
    return -1;
}

namespace {

int FindEcho(const AddressSlot& slot, uint8_t peer) {
    for (int i = 0; i < kCmRxSessions; ++i) {
        const CmRxSession& rx = slot.Transport.CmRx[i];
        if (rx.State == CmRxState::Echo && rx.Destination == peer) return i;
    }
    return -1;
}

bool WantsEcho(const AddressSlot& slot, int client) {
    return client >= 0 && client < kMaxClients && slot.Members[client] &&
           ClientData[client].Settings.EchoTxMessages == 1;
}

int FirstIdle(const AddressSlot& slot) {
    for (int i = 0; i < kCmRxSessions; ++i)
        if (slot.Transport.CmRx[i].State == CmRxState::Idle) return i;
    return -1;
}

}  // namespace

void OnRts(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    AbortReason reason;
    if (!LawfulRts(frame.Data, reason)) {
        DebugLog(1, "   CM RX RTS refused: Source %d, Size %d", frame.Sa, CmSize(frame.Data));
        SendRxAbort(connectIndex, slot, frame.Sa, CmPgn(frame.Data), reason);
        return;
    }
    int index = FindCmRx(slot, frame.Sa);
    if (index < 0) index = FirstIdle(slot);
    if (index < 0) {
        SendRxAbort(connectIndex, slot, frame.Sa, CmPgn(frame.Data), J1939_ABORT_BUSY);
        return;
    }
    RunCmRxMachine(connectIndex, slot, index, CmRxEvent::RtsReceived, &frame);
}

void OnEchoRts(int, AddressSlot& slot, const TpFrame& frame) {
    // The echo goes to its sender alone: without its echo on, a reception
    // would only hold a session that a peer's RTS may need.
    if (!WantsEcho(slot, frame.SenderClient)) return;
    AbortReason reason;
    if (!LawfulRts(frame.Data, reason)) return;
    int index = FindEcho(slot, frame.Ps);
    if (index < 0) index = FirstIdle(slot);
    if (index < 0) return;  // no room: that echo is not reassembled
    OpenFromRts(slot.Transport.CmRx[index], frame, CmRxState::Echo);
}

int OnCmData(int connectIndex, AddressSlot& slot, const TpFrame& frame) {
    int index = frame.Loopback ? FindEcho(slot, frame.Ps) : FindCmRx(slot, frame.Sa);
    if (index < 0) return 1;
    return RunCmRxMachine(connectIndex, slot, index, CmRxEvent::DataReceived, &frame);
}

void OnEchoAbort(AddressSlot& slot, const TpFrame& frame) {
    int index = FindEcho(slot, frame.Ps);
    if (index >= 0 && slot.Transport.CmRx[index].Pgn == CmPgn(frame.Data))
        slot.Transport.CmRx[index].State = CmRxState::Idle;
}
