// Decoding the RP1210 receive layouts of J1939 and CAN clients.
#include <cstring>

#include "bus_message.h"
#include "quarlex_j1939.h"

namespace {

constexpr size_t kTimeStampBytes = 4;
constexpr size_t kCanIdBytes = 4;
constexpr uint8_t kIso15765FirstFrame = 2, kIso15765TransmitDone = 1;
constexpr uint8_t kIso15765Extended = 0x01, kIso15765WithAddress = 0x02;  // bits of the message type
constexpr size_t kJ1850LengthBytes = 2;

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
    out->layout = RxLayout::J1939;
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
    out->layout = RxLayout::Can;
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

bool DecodeIso15765Message(const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs, BusMessage* out) {
    size_t h = kTimeStampBytes + (echoByte ? 1 : 0);  // the indication byte
    size_t addressAt = h + 2 + kCanIdBytes;           // after the type and the identifier
    size_t dataAt = addressAt + 1;                    // the address byte is there (0) without an address too
    if (length < dataAt || length - dataAt > kMaxMessageData) return false;
    uint8_t type = m[h + 1];
    bool withAddress = (type & kIso15765WithAddress) != 0;
    out->timeUs = TimeOf(m, weightUs);
    out->layout = RxLayout::Iso15765;
    out->j1939 = false;
    out->extended = (type & kIso15765Extended) != 0;
    uint32_t id = 0;
    for (size_t i = 0; i < kCanIdBytes; ++i) id = (id << 8) | m[h + 2 + i];
    out->canId = id & (out->extended ? 0x1FFFFFFFu : 0x7FFu);
    out->indication = m[h] == kIso15765FirstFrame     ? Iso15765Indication::FirstFrame
                      : m[h] == kIso15765TransmitDone ? Iso15765Indication::TransmitDone
                                                      : Iso15765Indication::Message;
    out->extendedAddress = withAddress ? m[addressAt] : -1;
    out->size = out->indication == Iso15765Indication::Message ? length - dataAt : 0;
    std::memcpy(out->data, m + dataAt, out->size);
    out->transport = Transport::Frame;
    return true;
}

bool DecodeSerialMessage(RxLayout layout, const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs,
                         BusMessage* out) {
    size_t from = kTimeStampBytes + (echoByte ? 1 : 0);
    if (layout == RxLayout::J1850) from += kJ1850LengthBytes;
    if (layout == RxLayout::Iso9141 || layout == RxLayout::Kwp2000) {
        if (length <= from) return false;
        out->headerForm = m[from++];
    }
    if (length < from || length - from > kMaxMessageData) return false;
    out->timeUs = TimeOf(m, weightUs);
    out->layout = layout;
    out->j1939 = false;
    out->size = length - from;
    std::memcpy(out->data, m + from, out->size);
    out->transport = Transport::Frame;
    return true;
}

bool DecodeRxMessage(RxLayout layout, const uint8_t* m, size_t length, bool echoByte, uint32_t weightUs,
                     BusMessage* out) {
    switch (layout) {
        case RxLayout::J1939: return DecodeJ1939Message(m, length, echoByte, weightUs, out);
        case RxLayout::Can: return DecodeCanMessage(m, length, echoByte, weightUs, out);
        case RxLayout::Iso15765: return DecodeIso15765Message(m, length, echoByte, weightUs, out);
        default: return DecodeSerialMessage(layout, m, length, echoByte, weightUs, out);
    }
}
