// The J1939 transport of a virtual vehicle node: broadcasts (BAM, one at a time,
// 50 ms between packets), connection-mode sends to one peer (RTS, then the packets
// each CTS asks for, until EndOfMsgAck) and connection-mode reception (CTS for
// each block, EndOfMsgAck at the end), with the time-outs T1 to T4.
#include "j2534/vehicle/j1939_node.h"

namespace qsim {

namespace {

uint32_t PacketCount(size_t size) {
    return uint32_t((size + J1939_TP_BYTES_PER_PACKET - 1) / J1939_TP_BYTES_PER_PACKET);
}

void SendCm(J1939Node& node, uint8_t peer, const uint8_t (&d)[8]) {
    NodeSendFrame(node, kTpPriority, J1939_PGN_TP_CM, peer, d, 8);
}

void SendCm(J1939Node& node, uint8_t peer, uint8_t control, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
            uint32_t pgn) {
    const uint8_t d[8] = {control, b1, b2, b3, b4, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)};
    SendCm(node, peer, d);
}

void SendAbort(J1939Node& node, uint8_t peer, uint8_t reason, uint32_t pgn) {
    SendCm(node, peer, J1939_TP_CMD_ABORT, reason, 0xFF, 0xFF, 0xFF, pgn);
}

// Data packet number n (from 1) of a message: 7 bytes, the last one padded with 0xFF.
void SendPacket(J1939Node& node, uint8_t peer, const std::vector<uint8_t>& data, uint32_t n) {
    uint8_t d[8] = {uint8_t(n), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    size_t from = size_t(n - 1) * J1939_TP_BYTES_PER_PACKET;
    for (size_t i = 0; i < J1939_TP_BYTES_PER_PACKET && from + i < data.size(); ++i) d[1 + i] = data[from + i];
    NodeSendFrame(node, kTpPriority, J1939_PGN_TP_DT, peer, d, 8);
}

uint32_t PgnOf(const uint8_t* d) { return d[5] | (uint32_t(d[6]) << 8) | (uint32_t(d[7]) << 16); }

// --- BAM ---

void StartNextBam(J1939Node& node, uint32_t = 0);

void SendNextBamPacket(J1939Node& node, uint32_t) {
    BamTx& b = node.bam;
    if (!b.active) return;
    SendPacket(node, J1939_GLOBAL_ADDRESS, b.msg.data, b.nextPacket);
    if (b.nextPacket++ < PacketCount(b.msg.data.size())) {
        NodeLater(IndexOf(node), kBamPacketGapMs * 1000u, SendNextBamPacket);
        return;
    }
    b.active = false;
    if (!b.waiting.empty()) NodeLater(IndexOf(node), kBamPacketGapMs * 1000u, StartNextBam);
}

void StartNextBam(J1939Node& node, uint32_t) {
    BamTx& b = node.bam;
    if (b.active || b.waiting.empty()) return;
    b.msg = std::move(b.waiting.front());
    b.waiting.pop_front();
    b.active = true;
    b.nextPacket = 1;
    size_t size = b.msg.data.size();
    SendCm(node, J1939_GLOBAL_ADDRESS, J1939_TP_CMD_BAM, uint8_t(size), uint8_t(size >> 8), uint8_t(PacketCount(size)),
           0xFF, b.msg.pgn);
    NodeLater(IndexOf(node), kBamPacketGapMs * 1000u, SendNextBamPacket);
}

// --- connection mode, sending ---

void CmTxTimeout(J1939Node& node, uint32_t timer) {
    CmTx& t = node.cmTx;
    if (t.state == CmTxState::Idle || t.timer != timer) return;
    SendAbort(node, t.peer, J1939_ABORT_TIMEOUT, t.pgn);
    t.state = CmTxState::Idle;
}

void ArmCmTx(J1939Node& node, CmTxState state, uint32_t ms) {
    CmTx& t = node.cmTx;
    t.state = state;
    NodeLater(IndexOf(node), uint64_t(ms) * 1000u, CmTxTimeout, ++t.timer);
}

void OnCts(J1939Node& node, const uint8_t* d) {
    CmTx& t = node.cmTx;
    uint32_t total = PacketCount(t.data.size());
    uint32_t count = d[1], next = d[2];
    if (t.state == CmTxState::Idle || PgnOf(d) != t.pgn) return;
    if (count == 0) {
        ArmCmTx(node, CmTxState::Holding, kT4Ms);
        return;
    }
    if (next == 0 || next > total) return;
    uint32_t last = next + count - 1 > total ? total : next + count - 1;
    for (uint32_t n = next; n <= last; ++n) SendPacket(node, t.peer, t.data, n);
    ArmCmTx(node, last == total ? CmTxState::WaitEndOfMsgAck : CmTxState::WaitCts, kT3Ms);
}

void OnEndOfMsgAck(J1939Node& node, const uint8_t* d) {
    CmTx& t = node.cmTx;
    if (t.state == CmTxState::WaitEndOfMsgAck && PgnOf(d) == t.pgn) {
        t.state = CmTxState::Idle;
        ++t.timer;
    }
}

// --- connection mode, receiving ---

void CmRxTimeout(J1939Node& node, uint32_t timer) {
    CmRx& r = node.cmRx;
    if (r.state == CmRxState::Idle || r.timer != timer) return;
    SendAbort(node, r.peer, J1939_ABORT_TIMEOUT, r.pgn);
    r.state = CmRxState::Idle;
}

void ArmCmRx(J1939Node& node, uint32_t ms) {
    NodeLater(IndexOf(node), uint64_t(ms) * 1000u, CmRxTimeout, ++node.cmRx.timer);
}

void SendCtsForNextBlock(J1939Node& node) {
    CmRx& r = node.cmRx;
    uint32_t count = r.packets - r.nextPacket + 1;
    count = count < r.peerPacketsMax ? count : r.peerPacketsMax;
    count = count < kCtsPacketsMax ? count : kCtsPacketsMax;
    r.blockEnd = r.nextPacket + count - 1;
    SendCm(node, r.peer, J1939_TP_CMD_CTS, uint8_t(count), uint8_t(r.nextPacket), 0xFF, 0xFF, r.pgn);
    ArmCmRx(node, kT2Ms);
}

void OnRts(J1939Node& node, uint8_t peer, const uint8_t* d) {
    CmRx& r = node.cmRx;
    size_t size = d[1] | (size_t(d[2]) << 8);
    if (size < J1939_TP_MIN_SIZE || size > J1939_TP_MAX_SIZE || d[3] != PacketCount(size))
        return;  // not a valid RTS: no session
    if (r.state != CmRxState::Idle && r.peer != peer) {
        SendAbort(node, peer, J1939_ABORT_BUSY, PgnOf(d));
        return;
    }
    r.state = CmRxState::Receiving;
    r.peer = peer;
    r.pgn = PgnOf(d);
    r.size = size;
    r.packets = d[3];
    r.peerPacketsMax = d[4] == 0 ? 0xFFu : d[4];
    r.nextPacket = 1;
    r.data.clear();
    SendCtsForNextBlock(node);
}

void OnData(J1939Node& node, uint8_t peer, const uint8_t* d) {
    CmRx& r = node.cmRx;
    if (r.state != CmRxState::Receiving || peer != r.peer || r.nextPacket > r.blockEnd) return;
    if (d[0] != r.nextPacket) {
        SendAbort(node, peer, J1939_ABORT_BAD_SEQUENCE, r.pgn);
        r.state = CmRxState::Idle;
        return;
    }
    for (int i = 1; i < 8 && r.data.size() < r.size; ++i) r.data.push_back(d[i]);
    ++r.nextPacket;
    if (r.data.size() == r.size) {
        node.lastReceived = r.data;
        r.state = CmRxState::Idle;
        ++r.timer;
        SendCm(node, peer, J1939_TP_CMD_EOMA, uint8_t(r.size), uint8_t(r.size >> 8), uint8_t(r.packets), 0xFF, r.pgn);
    } else if (r.nextPacket > r.blockEnd) {
        SendCtsForNextBlock(node);
    } else {
        ArmCmRx(node, kT1Ms);
    }
}

void OnAbort(J1939Node& node, uint8_t peer, const uint8_t* d) {
    if (node.cmTx.state != CmTxState::Idle && node.cmTx.peer == peer && PgnOf(d) == node.cmTx.pgn)
        node.cmTx.state = CmTxState::Idle;
    if (node.cmRx.state != CmRxState::Idle && node.cmRx.peer == peer && PgnOf(d) == node.cmRx.pgn)
        node.cmRx.state = CmRxState::Idle;
}

}  // namespace

void SendBam(J1939Node& node, uint32_t pgn, std::vector<uint8_t> data) {
    node.bam.waiting.push_back(BamMessage{pgn, std::move(data)});
    StartNextBam(node);
}

bool SendByRtsCts(J1939Node& node, uint8_t peer, uint32_t pgn, std::vector<uint8_t> data) {
    CmTx& t = node.cmTx;
    if (t.state != CmTxState::Idle) return false;
    t.peer = peer;
    t.pgn = pgn;
    t.data = std::move(data);
    size_t size = t.data.size();
    SendCm(node, peer, J1939_TP_CMD_RTS, uint8_t(size), uint8_t(size >> 8), uint8_t(PacketCount(size)), 0xFF, pgn);
    ArmCmTx(node, CmTxState::WaitCts, kT3Ms);
    return true;
}

void OnTransportFrame(J1939Node& node, const J1939Id& id, const uint8_t* data, size_t size) {
    if (size < 8) return;
    if (id.pgn == J1939_PGN_TP_DT) {
        OnData(node, id.sa, data);
        return;
    }
    switch (data[0]) {
        case J1939_TP_CMD_RTS: OnRts(node, id.sa, data); break;
        case J1939_TP_CMD_CTS:
            if (id.sa == node.cmTx.peer) OnCts(node, data);
            break;
        case J1939_TP_CMD_EOMA:
            if (id.sa == node.cmTx.peer) OnEndOfMsgAck(node, data);
            break;
        case J1939_TP_CMD_ABORT: OnAbort(node, id.sa, data); break;
        default: break;
    }
}

}  // namespace qsim
