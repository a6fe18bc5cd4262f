// J1939 broadcast (BAM) reception. Every broadcast on a connection is
// reassembled once, in the connection's own sessions, so that each J1939
// client of the channel gets it once, whether it holds an address or not,
// and a claim or release of an address never disturbs it.
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/j1939/j1939_priv.h"

namespace {

constexpr uint32_t kUsPerMs = 1000;

BamRxSession* Sessions(int connectIndex) { return ConnectData[connectIndex].BamRx; }

// By the adapter's time stamps: when every session is busy, an announcement
// may take over one that has been silent longer than the time-out even if
// the tick has not yet ended it. A time stamp that went backwards never
// makes a session stale.
bool Stale(const BamRxSession& rx, uint32_t timestamp) {
    uint32_t elapsed = timestamp - rx.LastTimestamp;
    return elapsed >= static_cast<uint32_t>(kBamRxTimeoutMs) * kUsPerMs && elapsed < 0x80000000u;
}

void Expire(BamRxSession& rx) {
    DebugLog(1, "   BAM RX timeout: Source %d", rx.Source);
    rx.State = BamRxState::Free;
}

BamRxSession* SessionOf(int connectIndex, uint8_t source) {
    BamRxSession* sessions = Sessions(connectIndex);
    for (int i = 0; i < kBamRxSessions; ++i)
        if (sessions[i].State == BamRxState::Receiving && sessions[i].Source == source) return &sessions[i];
    return nullptr;
}

BamRxSession* FreeSession(int connectIndex, uint32_t timestamp) {
    BamRxSession* sessions = Sessions(connectIndex);
    for (int i = 0; i < kBamRxSessions; ++i)
        if (sessions[i].State == BamRxState::Free) return &sessions[i];
    for (int i = 0; i < kBamRxSessions; ++i) {
        if (!Stale(sessions[i], timestamp)) continue;
        Expire(sessions[i]);
        return &sessions[i];
    }
    return nullptr;
}

// An announcement that can never complete holds no session.
bool Lawful(int size, int packets) {
    return size >= J1939_TP_MIN_SIZE && size <= J1939_TP_MAX_SIZE && packets == PacketCount(size);
}

}  // namespace

void OnBamAnnounce(int connectIndex, const TpFrame& frame) {
    int size = CmSize(frame.Data);
    int packets = CmPackets(frame.Data);
    if (!Lawful(size, packets)) {
        DebugLog(1, "   BAM RX announcement refused: Source %d, Size %d, Packets %d", frame.Sa, size, packets);
        return;
    }
    // A new announcement from a sender whose broadcast is open restarts it.
    BamRxSession* rx = SessionOf(connectIndex, frame.Sa);
    if (rx == nullptr) rx = FreeSession(connectIndex, frame.Timestamp);
    if (rx == nullptr) return;  // every session busy: the announcement is ignored
    rx->State = BamRxState::Receiving;
    rx->Size = size;
    rx->Packets = packets;
    rx->Received = 0;
    rx->Timer = 0;
    rx->LastTimestamp = frame.Timestamp;
    rx->Pgn = CmPgn(frame.Data);
    rx->Source = frame.Sa;
}

void OnBamData(int connectIndex, const TpFrame& frame) {
    uint8_t sequence = frame.Data[0];
    if (sequence == 0) return;  // no packet 0 exists: ignored, the session goes on
    BamRxSession* rx = SessionOf(connectIndex, frame.Sa);
    if (rx == nullptr) return;
    if (sequence != rx->Received + 1) {
        DebugLog(1, "   BAM RX Sequence number error %d", sequence);
        rx->State = BamRxState::Free;
        return;
    }
    std::memcpy(rx->Data + (sequence - 1) * J1939_TP_BYTES_PER_PACKET, frame.Data + 1, J1939_TP_BYTES_PER_PACKET);
    ++rx->Received;
    rx->Timer = 0;
    rx->LastTimestamp = frame.Timestamp;
    if (rx->Received < rx->Packets) return;
    DeliverBroadcast(connectIndex, *rx, frame.Timestamp, frame.Priority, frame.Loopback ? frame.SenderClient : -1);
    rx->State = BamRxState::Free;
}

void AgeBroadcastReceptions(int connectIndex) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return;
    for (BamRxSession& rx : ConnectData[connectIndex].BamRx) {
        if (rx.State != BamRxState::Receiving) continue;
        rx.Timer += kTickPeriodMs;
        if (rx.Timer >= kBamRxTimeoutMs) Expire(rx);
    }
}

void EndBroadcastReceptions(int connectIndex) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return;
    for (BamRxSession& rx : ConnectData[connectIndex].BamRx) rx.State = BamRxState::Free;
}

// The broadcast step of one tick for one used slot: its transmission.
void TickBamReceive(int connectIndex, AddressSlot& slot) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return;
    RunBamTxMachine(connectIndex, slot, BamEvent::Tick);
}
