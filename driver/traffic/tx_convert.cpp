// Conversion of a message in an RP1210 transmit layout into the one J2534
// message that goes to the client's channel.
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "quarlex_rp1210.h"

namespace {

constexpr int kJ1708PriorityShift = 16;
constexpr uint32_t kJ1708LowestPriority = 8;
constexpr uint32_t kJ1708HighestPriority = 1;

using Converter = void (*)(int clientIndex, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg);

void Place(PASSTHRU_MSG* msg, const uint8_t* bytes, int32_t count) {
    std::memcpy(msg->Data + msg->DataSize, bytes, static_cast<size_t>(count));
    msg->DataSize += static_cast<uint32_t>(count);
}

uint8_t Sum(const uint8_t* bytes, uint32_t count) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

void AppendChecksum(PASSTHRU_MSG* msg, uint8_t checksum) {
    msg->Data[msg->DataSize] = checksum;
    msg->DataSize += 1;
}

// Priority 0 is sent as the highest (1), 9..15 as the lowest (8).
uint32_t J1708Priority(uint8_t byte0) {
    uint32_t priority = byte0 & 0x0Fu;
    if (priority == 0) return kJ1708HighestPriority;
    return priority > kJ1708LowestPriority ? kJ1708LowestPriority : priority;
}

// Byte 0 priority, then MID and data; converted mode appends the checksum,
// the two's complement of the sum of MID and data.
void ConvertJ1708(int clientIndex, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg) {
    msg->TxFlags |= J1708Priority(message[0]) << kJ1708PriorityShift;
    Place(msg, message + 1, size - 1);
    if (ChecksumByDriver(clientIndex)) AppendChecksum(msg, static_cast<uint8_t>(-Sum(msg->Data, msg->DataSize)));
}

// The echo copy of a J1939 message as its loopback reads: a PDU2 message has
// no destination (global), a PDU1 message no PDU specific byte, and the how
// bit is never on the bus. Its own PDU format decides, so that a second call
// (the periodic broadcast list converts too) leaves it unchanged.
void NormaliseJ1939Echo(int clientIndex) {
    uint8_t* copy = ClientData[clientIndex].Traffic.LastTxMessage;
    if (copy[1] >= J1939_PF_PDU2_FIRST) {
        copy[5] = J1939_GLOBAL_ADDRESS;
    } else {
        copy[0] = 0;
    }
    copy[3] &= static_cast<uint8_t>(~RP1210_J1939_HOW_BAM);
}

// Bytes 0..2 PGN (LSB first), 3 priority, 4 source, 5 destination, 6.. data.
void ConvertJ1939(int clientIndex, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg) {
    uint8_t pduFormat = message[1];
    msg->TxFlags |= CAN_29BIT_ID;
    msg->Data[0] = static_cast<uint8_t>(((message[3] & 0x07) << 2) | (message[2] & 0x01));
    msg->Data[1] = pduFormat;
    msg->Data[2] = pduFormat >= J1939_PF_PDU2_FIRST ? message[0] : message[5];
    msg->Data[3] = message[4];
    msg->DataSize = J2534_CAN_ID_BYTES;
    Place(msg, message + 6, size - 6);
    NormaliseJ1939Echo(clientIndex);
}

// Byte 0 type; standard: 2 identifier bytes, extended: 4; then data. J2534
// always takes 4 identifier bytes.
void ConvertCan(int, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg) {
    if (message[0] == kCanExtended) {
        msg->TxFlags |= CAN_29BIT_ID;
        Place(msg, message + 1, size - 1);
        return;
    }
    msg->Data[0] = 0;
    msg->Data[1] = 0;
    msg->DataSize = 2;
    Place(msg, message + 1, size - 1);
    msg->Data[2] &= kCan11HighByteMask;
}

// Byte 0 type, 1..4 identifier, 5 extended address, 6.. data. Types 2 and 3
// send the extended address; 1 and 3 have 29-bit identifiers.
void ConvertIso15765(int, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg) {
    uint8_t type = message[0];
    bool extendedAddress = type == kIso11Extended || type == kIso29Extended;
    msg->TxFlags |= ISO15765_FRAME_PAD;
    if (extendedAddress) msg->TxFlags |= ISO15765_ADDR_TYPE;
    if (type == kIso29Normal || type == kIso29Extended) msg->TxFlags |= CAN_29BIT_ID;
    Place(msg, message + 1, extendedAddress ? 5 : 4);
    Place(msg, message + 6, size - 6);
}

// Byte 0 header count (for the log only), then the line bytes; converted
// mode appends the checksum, the sum of the bytes sent.
void ConvertIso9141(int clientIndex, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg) {
    Place(msg, message + 1, size - 1);
    if (ChecksumByDriver(clientIndex)) AppendChecksum(msg, Sum(msg->Data, msg->DataSize));
}

// J1850 and ALDL: the whole message.
void ConvertWhole(int, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg) { Place(msg, message, size); }

Converter ConverterOf(KindFamily family) {
    switch (family) {
        case KindFamily::J1708: return ConvertJ1708;
        case KindFamily::J1939: return ConvertJ1939;
        case KindFamily::Can: return ConvertCan;
        case KindFamily::Iso15765: return ConvertIso15765;
        case KindFamily::Iso9141: return ConvertIso9141;
        case KindFamily::J1850:
        case KindFamily::Aldl: return ConvertWhole;
        case KindFamily::None:
        case KindFamily::Cec1: break;
    }
    return nullptr;
}

}  // namespace

int16_t ConvertTxMessage(int clientIndex, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg) {
    const ClientRecord& client = ClientData[clientIndex];
    Converter convert = ConverterOf(FamilyOf(client.ProtocolKind));
    if (convert == nullptr) {
        DebugLog(1, "   ProtocolID not found %d", client.ProtocolKind);
        return ERR_MESSAGE_NOT_SENT;
    }
    // Callers check sizes; a message that does not fit its layout is never
    // converted, so no copy runs past the message or the J2534 data area.
    if (CheckTxLayout(clientIndex, message, size) != TxLayoutStatus::Ok) {
        DebugLog(1, "   Message does not fit its transmit layout, size %d", size);
        return ERR_MESSAGE_NOT_SENT;
    }
    msg->ProtocolID = client.ProtocolID;
    msg->RxStatus = 0;
    msg->TxFlags = (static_cast<uint32_t>(clientIndex) << TX_CLIENT_INDEX_SHIFT) & TX_CLIENT_INDEX_MASK;
    msg->Timestamp = 0;
    msg->DataSize = 0;
    msg->ExtraDataIndex = 0;
    convert(clientIndex, message, size, msg);
    return 0;
}
