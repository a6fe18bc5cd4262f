// Decoding the RP1210 receive layouts of J1939 and CAN clients.
#include <cstring>

#include "bus_message.h"
#include "quarlex_j1939.h"

namespace {

uint64_t TimeOf(const uint8_t* m, uint32_t weightUs) {
    uint32_t stamp = (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
    return uint64_t(stamp) * weightUs;
}

}  // namespace

uint32_t J1939CanId(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source) {
    uint32_t pf = J1939_PGN_PF(pgn);
    uint32_t ps = pf < J1939_PF_PDU2_FIRST ? destination : (pgn & 0xFF);
    return (uint32_t(priority & 7) << 26) | ((pgn & 0x30000) << 8) | (pf << 16) | (ps << 8) | source;
}

bool DecodeJ1939Message(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out) {
    size_t dataAt = RP1210_J1939_RX_OFFSET(RP1210_J1939_RX_DATA, echoByte);
    if (length < dataAt || length - dataAt > kMaxMessageData) return false;
    const uint8_t* pgn = m + RP1210_J1939_RX_OFFSET(RP1210_J1939_RX_PGN, echoByte);
    uint8_t how = m[RP1210_J1939_RX_OFFSET(RP1210_J1939_RX_HOW_PRIORITY, echoByte)];
    out->timeUs = TimeOf(m, weightUs);
    out->j1939 = true;
    uint32_t pf = pgn[1];
    out->pgn = (uint32_t(pgn[2] & 0x03) << 16) | (pf << 8) | (pf < J1939_PF_PDU2_FIRST ? 0 : pgn[0]);
    out->priority = how & RP1210_J1939_PRIORITY_MASK;
    out->source = m[RP1210_J1939_RX_OFFSET(RP1210_J1939_RX_SOURCE, echoByte)];
    out->destination = m[RP1210_J1939_RX_OFFSET(RP1210_J1939_RX_DESTINATION, echoByte)];
    out->size = length - dataAt;
    std::memcpy(out->data, m + dataAt, out->size);
    if (out->size <= J1939_FRAME_DATA_BYTES)
        out->transport = Transport::Frame;
    else
        out->transport = (how & RP1210_J1939_HOW_BAM) ? Transport::Bam : Transport::RtsCts;
    out->extended = true;
    out->canId = J1939CanId(out->priority, out->pgn, out->destination, out->source);
    return true;
}

bool DecodeCanMessage(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out) {
    size_t h = echoByte ? 5 : 4;  // the type byte
    if (length < h + 3) return false;
    bool extended = m[h] != 0;
    size_t idSize = extended ? 4 : 2;
    if (length < h + 1 + idSize || length - (h + 1 + idSize) > 8) return false;
    out->timeUs = TimeOf(m, weightUs);
    out->j1939 = false;
    out->extended = extended;
    uint32_t id = 0;
    for (size_t i = 0; i < idSize; ++i) id = (id << 8) | m[h + 1 + i];
    out->canId = id & (extended ? 0x1FFFFFFFu : 0x7FFu);
    out->size = length - (h + 1 + idSize);
    std::memcpy(out->data, m + h + 1 + idSize, out->size);
    out->transport = Transport::Frame;
    return true;
}
