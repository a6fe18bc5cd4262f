// The echo record of a sent message: the client's copy of it, shaped as the
// receive side will build its loopback, so that the two compare byte by byte.
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/traffic/traffic_priv.h"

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

}  // namespace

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
