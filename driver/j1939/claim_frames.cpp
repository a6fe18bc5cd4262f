#include "driver/j1939/claim_frames.h"

namespace {

constexpr uint32_t kSenderTagShift = 12;
constexpr uint32_t kSenderTagMask = 0xF000;

// One NAME field of the NAME management qualifier: the bits of a data byte
// that the qualifier bit covers. The manufacturer code spans two bytes.
struct NameField {
    uint8_t QualifierBit;
    uint8_t Byte;
    uint8_t Mask;
};
constexpr NameField kNameFields[] = {
    {0, 2, 0xE0}, {0, 3, 0xFF},  // manufacturer code
    {1, 4, 0x07},                // ECU instance
    {2, 4, 0xF8},                // function instance
    {3, 5, 0xFF},                // function
    {4, 6, 0xFE},                // vehicle system
    {5, 7, 0x0F},                // vehicle system instance
    {6, 7, 0x70},                // industry group
    {7, 7, 0x80},                // arbitrary address capable
};

constexpr uint8_t kNmQualifierByte = 1;
constexpr uint8_t kNmModeByte = 2;
constexpr uint8_t kManufacturerLowBits = 0xE0;

}  // namespace

bool ParseJ1939Frame(const uint8_t* bytes, uint32_t length, J1939Frame& frame) {
    if (length < J2534_CAN_ID_BYTES || length > kCanFrameBytes) return false;
    frame.Priority = static_cast<uint8_t>((bytes[0] & kPriorityMask) >> kPriorityShift);
    frame.DataPages = bytes[0] & kDataPageBits;
    frame.Pf = bytes[1];
    frame.Ps = bytes[2];
    frame.Sa = bytes[3];
    frame.Data = bytes + J2534_CAN_ID_BYTES;
    frame.DataBytes = length - J2534_CAN_ID_BYTES;
    return true;
}

bool IsAddressClaimRequest(const J1939Frame& frame) {
    return frame.Pf == J1939_PF_REQUEST && frame.DataBytes >= kRequestDataBytes &&
           frame.Data[0] == (J1939_PGN_ADDRESS_CLAIMED & 0xFF) &&
           frame.Data[1] == ((J1939_PGN_ADDRESS_CLAIMED >> 8) & 0xFF) &&
           frame.Data[2] == ((J1939_PGN_ADDRESS_CLAIMED >> 16) & 0xFF);
}

bool IsAddressClaimFrame(const J1939Frame& frame) {
    return frame.Pf == J1939_PF_ADDRESS_CLAIMED && frame.DataBytes == J1939_FRAME_DATA_BYTES;
}

bool IsNameManagementFrame(const J1939Frame& frame) {
    return frame.Pf == J1939_PF_NAME_MANAGEMENT && frame.DataBytes == J1939_FRAME_DATA_BYTES;
}

int CompareNames(const uint8_t a[kNameSize], const uint8_t b[kNameSize]) {
    for (int i = kNameSize - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

void BuildJ1939Frame(PASSTHRU_MSG& msg, uint32_t protocolId, int32_t senderClient, uint8_t pf, uint8_t ps, uint8_t sa,
                     const uint8_t data[J1939_FRAME_DATA_BYTES]) {
    msg.ProtocolID = protocolId;
    msg.RxStatus = 0;
    msg.TxFlags = CAN_29BIT_ID | ((static_cast<uint32_t>(senderClient) << kSenderTagShift) & kSenderTagMask);
    msg.Timestamp = 0;
    msg.DataSize = kCanFrameBytes;
    msg.ExtraDataIndex = 0;
    msg.Data[0] = static_cast<uint8_t>(kClaimPriority << kPriorityShift);
    msg.Data[1] = pf;
    msg.Data[2] = ps;
    msg.Data[3] = sa;
    for (uint32_t i = 0; i < J1939_FRAME_DATA_BYTES; ++i) msg.Data[J2534_CAN_ID_BYTES + i] = data[i];
}

void BuildAddressClaimed(PASSTHRU_MSG& msg, uint32_t protocolId, int32_t senderClient, uint8_t address,
                         const uint8_t name[kNameSize]) {
    BuildJ1939Frame(msg, protocolId, senderClient, J1939_PF_ADDRESS_CLAIMED, J1939_GLOBAL_ADDRESS, address, name);
}

void BuildCannotClaim(PASSTHRU_MSG& msg, uint32_t protocolId, int32_t senderClient, const uint8_t name[kNameSize]) {
    BuildJ1939Frame(msg, protocolId, senderClient, J1939_PF_ADDRESS_CLAIMED, J1939_GLOBAL_ADDRESS, J1939_NULL_ADDRESS,
                    name);
}

uint8_t NameManagementMode(const J1939Frame& frame) { return frame.Data[kNmModeByte] & kNmModeMask; }

bool NameMatchesQualifier(const J1939Frame& frame, const uint8_t name[kNameSize]) {
    const uint8_t qualifier = frame.Data[kNmQualifierByte];
    for (const NameField& field : kNameFields) {
        if ((qualifier >> field.QualifierBit) & 1) continue;
        if ((frame.Data[field.Byte] & field.Mask) != (name[field.Byte] & field.Mask)) return false;
    }
    return true;
}

namespace {

void FillRefusal(uint8_t reason, uint8_t answer[J1939_FRAME_DATA_BYTES]) {
    const uint8_t bytes[J1939_FRAME_DATA_BYTES] = {reason, 0xFF, 0xF0 | kNmNegativeAck, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint32_t i = 0; i < J1939_FRAME_DATA_BYTES; ++i) answer[i] = bytes[i];
}

void FillCurrentName(const uint8_t name[kNameSize], uint8_t answer[J1939_FRAME_DATA_BYTES]) {
    answer[0] = 0xFF;
    answer[1] = 0xFF;
    answer[2] = static_cast<uint8_t>((name[2] & kManufacturerLowBits) | kNmCurrentNameReply);
    for (int i = 3; i < kNameSize; ++i) answer[i] = name[i];
}

}  // namespace

bool BuildNameManagementAnswer(uint8_t mode, const uint8_t name[kNameSize], uint8_t answer[J1939_FRAME_DATA_BYTES]) {
    switch (mode) {
        case kNmSetPendingName: FillRefusal(kNmRefuseSetPendingName, answer); return true;
        case kNmAdoptPendingName: FillRefusal(kNmRefuseAdoptPendingName, answer); return true;
        case kNmRequestCurrentName: FillCurrentName(name, answer); return true;
        default: return false;
    }
}
