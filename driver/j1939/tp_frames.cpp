#include "driver/j1939/tp_frames.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kSenderTagShift = 12;
constexpr uint32_t kSenderTagMask = 0xF000;

TpData SizedFrame(uint8_t control, int size, uint8_t byte4, const Pgn3& pgn) {
    return {control,
            static_cast<uint8_t>(size & 0xFF),
            static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(PacketCount(size)),
            byte4,
            pgn[0],
            pgn[1],
            pgn[2]};
}

}  // namespace

bool ReadTpFrame(const PASSTHRU_MSG& msg, TpFrame& frame) {
    // The length of a received frame is its ExtraDataIndex; a frame with
    // fewer than 8 data bytes would be read with stale bytes.
    if (msg.ExtraDataIndex < kTpFrameSize) return false;
    frame.Priority = static_cast<uint8_t>((msg.Data[0] >> 2) & 0x07);
    frame.DataPage = static_cast<uint8_t>(msg.Data[0] & 0x03);
    frame.Pf = msg.Data[1];
    frame.Ps = msg.Data[2];
    frame.Sa = msg.Data[3];
    frame.Data = msg.Data + J2534_CAN_ID_BYTES;
    frame.Loopback = (msg.RxStatus & TX_MSG_TYPE) != 0;
    frame.SenderClient = static_cast<int>((msg.TxFlags & kSenderTagMask) >> kSenderTagShift);
    frame.Timestamp = msg.Timestamp;
    return true;
}

Pgn3 TransportPgn(const uint8_t* pgn) {
    constexpr uint8_t kDataPageBit = 0x01;
    uint8_t pf = pgn[1];
    return {pf < J1939_PF_PDU2_FIRST ? uint8_t{0} : pgn[0], pf, static_cast<uint8_t>(pgn[2] & kDataPageBit)};
}

TpData BuildRts(int size, uint8_t maxPerCts, const Pgn3& pgn) {
    return SizedFrame(J1939_TP_CMD_RTS, size, maxPerCts, pgn);
}

TpData BuildCts(uint8_t packets, uint8_t nextPacket, const Pgn3& pgn) {
    return {J1939_TP_CMD_CTS, packets, nextPacket, 0xFF, 0xFF, pgn[0], pgn[1], pgn[2]};
}

TpData BuildEndOfMsgAck(int size, const Pgn3& pgn) { return SizedFrame(J1939_TP_CMD_EOMA, size, 0xFF, pgn); }

TpData BuildBam(int size, const Pgn3& pgn) { return SizedFrame(J1939_TP_CMD_BAM, size, 0xFF, pgn); }

TpData BuildAbort(AbortReason reason, const Pgn3& pgn) {
    return {J1939_TP_CMD_ABORT, static_cast<uint8_t>(reason), 0xFF, 0xFF, 0xFF, pgn[0], pgn[1], pgn[2]};
}

TpData BuildDataPacket(uint8_t sequence, const uint8_t* message, int size) {
    TpData d;
    d.fill(kTpPadding);
    d[0] = sequence;
    int offset = (sequence - 1) * J1939_TP_BYTES_PER_PACKET;
    // 1..7 bytes for a packet of the message; the rest (0..6 bytes) is padding.
    int count = std::clamp(size - offset, 0, J1939_TP_BYTES_PER_PACKET);
    if (sequence >= 1 && count > 0) std::memcpy(d.data() + 1, message + offset, static_cast<size_t>(count));
    return d;
}

void BuildTpMessage(PASSTHRU_MSG& msg, uint32_t protocolId, int senderClient, uint8_t pf, uint8_t destination,
                    uint8_t source, const TpData& data) {
    msg.ProtocolID = protocolId;
    msg.RxStatus = 0;
    msg.TxFlags = CAN_29BIT_ID | ((static_cast<uint32_t>(senderClient) << kSenderTagShift) & kSenderTagMask);
    msg.Timestamp = 0;
    msg.DataSize = kTpFrameSize;
    msg.ExtraDataIndex = 0;
    msg.Data[0] = static_cast<uint8_t>(kTpPriority << 2);
    msg.Data[1] = pf;
    msg.Data[2] = destination;
    msg.Data[3] = source;
    std::memcpy(msg.Data + J2534_CAN_ID_BYTES, data.data(), data.size());
}
