// The RP1210 receive layouts: one builder per protocol family, each with the
// family's size, indication and identifier gates and its checksum handling.
// A builder writes straight into the client's queue slot and returns the
// built length, or 0 when the message is not delivered to this client.
#include <algorithm>
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/traffic/traffic_priv.h"

namespace {

// J1850 messages start with a three-byte header.
constexpr uint32_t kJ1850HeaderBytes = 3;
constexpr uint32_t kCec1Length = 24;
constexpr uint32_t kIso15765DataFrom = 12;  // first data byte of the ISO 15765 receive message

struct RxInput {
    const PASSTHRU_MSG& Msg;
    uint32_t L;  // bounded J2534 length
    const ClientRecord& Client;
    uint8_t* M;
    uint32_t Room;
};

using RxBuilder = int (*)(const RxInput& in);

void PutHeader(const PASSTHRU_MSG& msg, uint8_t* m) {
    m[0] = static_cast<uint8_t>(msg.Timestamp >> 24);
    m[1] = static_cast<uint8_t>(msg.Timestamp >> 16);
    m[2] = static_cast<uint8_t>(msg.Timestamp >> 8);
    m[3] = static_cast<uint8_t>(msg.Timestamp);
    m[kRxEchoByte] = 0;
}

// The size gate of the kind; J1708 logs what it drops.
bool FitsSizeGate(const RxInput& in) {
    const RxTraits& rx = RxTraitsOf(in.Client.ProtocolKind);
    if (in.L + rx.GateExtra <= rx.LargestLength) return true;
    if (FamilyOf(in.Client.ProtocolKind) == KindFamily::J1708) DebugLog(2, "   J1708 RX message Size Error");
    return false;
}

uint8_t Sum8(const uint8_t* bytes, uint32_t count) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

// Copies the data bytes of msg from `from` on to m[at..]; length at + count.
int CopyFrom(const RxInput& in, uint32_t from, uint32_t at) {
    uint32_t count = in.L - from;
    if (at + count > in.Room) return 0;
    std::memcpy(in.M + at, in.Msg.Data + from, count);
    return static_cast<int>(at + count);
}

// ---- J1708 ----

int J1708Checksum(const RxInput& in, int len) {
    if (in.Client.Settings.J1708ChecksumByDriver == 1) {
        if (in.L < 2 || Sum8(in.Msg.Data, in.L) != 0) {
            DebugLog(1, "   J1708 RX message Check Sum Error");
            LogRxMessage(in.M, len, true);
            return 0;
        }
        return len - 1;  // the checksum byte is not delivered
    }
    if (in.L < 2) {
        DebugLog(2, "   J1708 RX Toss Single byte Msgs");
        return 0;
    }
    return len;
}

int BuildJ1708(const RxInput& in) {
    if (!FitsSizeGate(in)) return 0;
    if (in.L == 0) {
        DebugLog(2, "   Toss indication");
        return 0;
    }
    PutHeader(in.Msg, in.M);
    int len = CopyFrom(in, 0, kRxHeaderBytes);
    return len == 0 ? 0 : J1708Checksum(in, len);
}

// ---- J1850: the data length as a 16-bit number, then the whole message ----

// A message of 1 or 2 bytes (as the transmit layout lets an application
// send) is delivered too, with a data length of 0: it has no data bytes
// after its header.
int BuildJ1850(const RxInput& in) {
    if (!FitsSizeGate(in)) return 0;
    if (in.L == 0) {
        DebugLog(2, "   Toss indication");
        return 0;
    }
    PutHeader(in.Msg, in.M);
    uint32_t dataLength = in.L > kJ1850HeaderBytes ? in.L - kJ1850HeaderBytes : 0;
    in.M[5] = static_cast<uint8_t>(dataLength >> 8);
    in.M[6] = static_cast<uint8_t>(dataLength);
    return CopyFrom(in, 0, 7);
}

// ---- J1939: the identifier taken apart, then the data ----

int BuildJ1939(const RxInput& in) {
    if (!FitsSizeGate(in)) return 0;
    if (in.L == 0) {
        DebugLog(1, "   RPJ1939 Toss indication RxStatus = %ld", static_cast<long>(in.Msg.RxStatus));
        return 0;
    }
    if (in.L < J2534_CAN_ID_BYTES) return 0;
    const uint8_t* d = in.Msg.Data;
    bool pdu2 = d[1] >= J1939_PF_PDU2_FIRST;
    PutHeader(in.Msg, in.M);
    in.M[5] = pdu2 ? d[2] : 0;                      // PDU specific (group extension)
    in.M[6] = d[1];                                 // PDU format
    in.M[7] = d[0] & 0x01;                          // data page
    in.M[8] = (d[0] >> 2) & 0x07;                   // priority
    in.M[9] = d[3];                                 // source address
    in.M[10] = pdu2 ? J1939_GLOBAL_ADDRESS : d[2];  // destination address
    return CopyFrom(in, J2534_CAN_ID_BYTES, 11);
}

// ---- CAN: type byte, then the identifier (4 bytes or the low 2) and data ----

int BuildCan(const RxInput& in) {
    if (!FitsSizeGate(in)) return 0;
    if (in.L == 0) {
        DebugLog(1, "   RPCAN Toss indication RxStatus = %ld", static_cast<long>(in.Msg.RxStatus));
        return 0;
    }
    if (in.L < J2534_CAN_ID_BYTES) return 0;
    bool extended = (in.Msg.RxStatus & CAN_29BIT_ID) != 0;
    PutHeader(in.Msg, in.M);
    in.M[5] = extended ? 1 : 0;
    return CopyFrom(in, extended ? 0 : 2, 6);
}

// ---- ISO 15765: indication, message type, identifier, extended address, data ----

uint8_t Iso15765Indication(uint32_t rxStatus) {
    if (rxStatus & START_OF_MESSAGE) return 2;  // first frame received
    if (rxStatus & TX_INDICATION) return 1;     // transmission done
    return 0;
}

uint8_t Iso15765Type(uint32_t rxStatus) {
    uint8_t type = (rxStatus & CAN_29BIT_ID) ? 1 : 0;
    return (rxStatus & ISO15765_ADDR_TYPE) ? type + 2 : type;
}

// The data bytes count from DataSize (bounded by the data area), so the
// recorded length and the copy always agree.
int Iso15765Data(const RxInput& in, uint32_t idBytes) {
    uint32_t size = std::min<uint32_t>(in.Msg.DataSize, PASSTHRU_MSG_DATA_SIZE);
    uint32_t count = size - idBytes;
    uint32_t len = kIso15765DataFrom + count;
    if (len > RxTraitsOf(in.Client.ProtocolKind).LargestLength || len > in.Room) return 0;
    std::memcpy(in.M + kIso15765DataFrom, in.Msg.Data + idBytes, count);
    return static_cast<int>(len);
}

int BuildIso15765(const RxInput& in) {
    if (!FitsSizeGate(in)) return 0;
    uint8_t type = Iso15765Type(in.Msg.RxStatus);
    uint32_t idBytes = type >= 2 ? J2534_CAN_ID_BYTES + 1 : J2534_CAN_ID_BYTES;
    if (std::min<uint32_t>(in.Msg.DataSize, PASSTHRU_MSG_DATA_SIZE) < idBytes) return 0;
    uint8_t indication = Iso15765Indication(in.Msg.RxStatus);
    PutHeader(in.Msg, in.M);
    in.M[5] = indication;
    in.M[6] = type;
    std::memcpy(in.M + 7, in.Msg.Data, J2534_CAN_ID_BYTES);
    in.M[11] = type >= 2 ? in.Msg.Data[4] : 0;
    if (indication == 2) return 12;
    if (indication == 1) {
        in.M[12] = 0;
        return 13;
    }
    return Iso15765Data(in, idBytes);
}

// ---- ISO 9141 and KWP2000: header form, then the message with its header ----

uint8_t KwpHeaderForm(uint8_t format) {
    bool hasLength = (format & 0x3F) != 0;
    if ((format & 0xC0) == 0x00) return hasLength ? 1 : 2;
    if (format & 0x80) return hasLength ? 3 : 4;
    return 1;
}

int BuildIso9141(const RxInput& in) {
    if (!FitsSizeGate(in)) return 0;
    if (in.L == 0) {
        DebugLog(2, "   Toss indication");
        return 0;
    }
    PutHeader(in.Msg, in.M);
    in.M[5] = in.Client.ProtocolKind == KIND_KWP2000 ? KwpHeaderForm(in.Msg.Data[0]) : 0;
    int len = CopyFrom(in, 0, 6);
    if (len == 0 || in.Client.Settings.ISO9141ChecksumByDriver != 1) return len;
    if (Sum8(in.Msg.Data, in.L - 1) != in.Msg.Data[in.L - 1]) {
        DebugLog(2, "   ISO9141/14230 RX message Check Sum Error");
        return 0;
    }
    return len - 1;  // the checksum is not delivered
}

// ---- ALDL: the message as it is ----

int BuildAldl(const RxInput& in) {
    if (!FitsSizeGate(in)) return 0;
    if (in.L == 0) {
        DebugLog(2, "   Toss indication");
        return 0;
    }
    PutHeader(in.Msg, in.M);
    return CopyFrom(in, 0, kRxHeaderBytes);
}

int BuildNothing(const RxInput&) { return 0; }

// Indexed by KindFamily.
constexpr RxBuilder kBuilders[] = {
    /* None     */ BuildNothing,
    /* J1850    */ BuildJ1850,
    /* J1708    */ BuildJ1708,
    /* J1939    */ BuildJ1939,
    /* Can      */ BuildCan,
    /* Cec1     */ BuildNothing,
    /* Aldl     */ BuildAldl,
    /* Iso9141  */ BuildIso9141,
    /* Iso15765 */ BuildIso15765,
};
static_assert(sizeof kBuilders / sizeof kBuilders[0] == static_cast<size_t>(KindFamily::Iso15765) + 1);

bool IsIso15765Protocol(uint32_t protocolId) { return protocolId == ISO15765 || protocolId == ISO15765_PS; }

// The protocol gate. J1939 clients take only 29-bit frames: 11-bit frames
// on a shared channel are no J1939 messages.
bool PassesProtocolGate(const ClientRecord& client, const PASSTHRU_MSG& msg) {
    switch (RxTraitsOf(client.ProtocolKind).Gate) {
        case RxProtocolGate::NotIso15765:
            if (IsIso15765Protocol(msg.ProtocolID)) return false;
            return !IsJ1939Kind(client.ProtocolKind) || (msg.RxStatus & CAN_29BIT_ID) != 0;
        case RxProtocolGate::OnlyIso15765: return IsIso15765Protocol(msg.ProtocolID);
        case RxProtocolGate::Any: return true;
    }
    return false;
}

}  // namespace

uint32_t RxLength(const PASSTHRU_MSG& msg) {
    return std::min({msg.ExtraDataIndex, msg.DataSize, static_cast<uint32_t>(PASSTHRU_MSG_DATA_SIZE)});
}

int BuildRxMessage(int clientIndex, const PASSTHRU_MSG& msg, uint8_t* m, uint32_t room) {
    const ClientRecord& client = ClientData[clientIndex];
    if (!PassesProtocolGate(client, msg)) return 0;
    RxInput in{msg, RxLength(msg), client, m, room};
    return kBuilders[static_cast<size_t>(FamilyOf(client.ProtocolKind))](in);
}

bool Cec1LengthAccepted(const PASSTHRU_MSG& msg) {
    uint32_t length = RxLength(msg);
    if (length == kCec1Length) return true;
    DebugLog(1, "   CEC1 J2534 Rx message size != 24, %d", static_cast<int>(length));
    return false;
}

// Part 0: FE AC D1 and Data[0..10] (19 bytes); part 1: FE AC D2 and
// Data[11..23] (21 bytes).
int BuildCec1Part(const PASSTHRU_MSG& msg, int part, uint8_t* m, uint32_t room) {
    constexpr uint32_t kSplit = 11;
    uint32_t from = part == 0 ? 0 : kSplit;
    uint32_t count = part == 0 ? kSplit : kCec1Length - kSplit;
    uint32_t len = 8 + count;
    if (len > room) return 0;
    PutHeader(msg, m);
    m[5] = 0xFE;
    m[6] = 0xAC;
    m[7] = part == 0 ? 0xD1 : 0xD2;
    std::memcpy(m + 8, msg.Data + from, count);
    return static_cast<int>(len);
}
