// The echo record of a sent message: the client's copy of it, shaped as the
// receive side will build its loopback, so that the two compare byte by byte.
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/traffic/traffic_priv.h"
#include "quarlex_j1939.h"

namespace {

constexpr int LongestTxSize() {
    int longest = 0;
    for (const ProtocolTraits& traits : kProtocolTraits) {
        if (traits.TxSize.Max > longest) longest = traits.TxSize.Max;
        if (traits.TxSizeExtended.Max > longest) longest = traits.TxSizeExtended.Max;
    }
    return longest;
}
// Every size a transmit layout accepts fits the echo record.
static_assert(LongestTxSize() <= kLastTxMessageSize);

// The loopback of a standard identifier carries only its low 11 bits, and
// normal addressing has no extended-address byte.
void NormaliseIso15765(uint8_t* copy) {
    uint8_t type = copy[0];
    if (type == kIso11Normal || type == kIso11Extended) {
        copy[1] = 0;
        copy[2] = 0;
        copy[3] &= kCan11HighByteMask;
    }
    if (type == kIso11Normal || type == kIso29Normal) copy[5] = 0;
}

// Identifier byte 0: the extended data page and data page bits. The J1939
// services look only at frames of data page 0.
constexpr uint8_t kDataPageBits = 0x03;

// The PDU formats whose frames the J1939 services may take.
bool ServicesMayTake(const PASSTHRU_MSG& msg, uint32_t length) {
    if (length < J2534_CAN_ID_BYTES || length > kOwnFrameBytes || (msg.Data[0] & kDataPageBits) != 0) return false;
    const uint8_t pf = msg.Data[1];
    return pf == J1939_PF_REQUEST || pf == J1939_PF_NAME_MANAGEMENT || pf == J1939_PF_TP_CM || pf == J1939_PF_TP_DT;
}

// The written length of a frame: its DataSize; of a loopback: RxLength.
bool SameFrame(const OwnFrameRecord& record, const PASSTHRU_MSG& msg, uint32_t length) {
    return record.Length != 0 && record.Length == length && std::memcmp(record.Bytes, msg.Data, length) == 0;
}

}  // namespace

void RecordOwnFrame(int clientIndex, const PASSTHRU_MSG& msg) {
    if (!IsJ1939Kind(ClientData[clientIndex].ProtocolKind) || !ServicesMayTake(msg, msg.DataSize)) return;
    TrafficClientState& traffic = ClientData[clientIndex].Traffic;
    OwnFrameRecord& record = traffic.OwnFrames[traffic.NextOwnFrame];
    record.Length = static_cast<uint8_t>(msg.DataSize);
    std::memcpy(record.Bytes, msg.Data, msg.DataSize);
    traffic.NextOwnFrame = static_cast<uint8_t>((traffic.NextOwnFrame + 1) % kOwnFrameRecords);
}

bool TakeOwnFrame(int clientIndex, const PASSTHRU_MSG& msg) {
    const uint32_t length = RxLength(msg);
    if (!ServicesMayTake(msg, length)) return false;
    TrafficClientState& traffic = ClientData[clientIndex].Traffic;
    // The oldest first: loopbacks come back in the order the frames went out.
    for (int i = 0; i < kOwnFrameRecords; ++i) {
        OwnFrameRecord& record = traffic.OwnFrames[(traffic.NextOwnFrame + i) % kOwnFrameRecords];
        if (!SameFrame(record, msg, length)) continue;
        record.Length = 0;
        return true;
    }
    return false;
}

void RecordTxEcho(int clientIndex, const uint8_t* message, int16_t size) {
    ClientRecord& client = ClientData[clientIndex];
    TrafficClientState& traffic = client.Traffic;
    std::memcpy(traffic.LastTxMessage, message, static_cast<size_t>(size));
    traffic.ExpectedEchoLength = size + TraitsOf(client.ProtocolKind).TxEchoExtra;
    KindFamily family = FamilyOf(client.ProtocolKind);
    // A standard CAN identifier: bytes 1..2, of which byte 1 keeps 3 bits.
    if (family == KindFamily::Can && traffic.LastTxMessage[0] == kCanStandard)
        traffic.LastTxMessage[1] &= kCan11HighByteMask;
    if (family == KindFamily::Iso15765) NormaliseIso15765(traffic.LastTxMessage);
}
