// Which messages fit the RP1210 transmit layout of a client's protocol.
#include <cstdint>

#include "driver/connections/tables.h"
#include "driver/traffic/traffic_priv.h"
#include "quarlex_j2534.h"

namespace {

bool InRange(const TxSizeRange& range, int16_t size) { return size >= range.Min && size <= range.Max; }

// The line bytes of ISO 9141 and KWP2000 (all but the header-count byte) and
// the driver's checksum must fit the J2534 data area.
bool FitsDataArea(int clientIndex, int16_t size) {
    if (FamilyOf(ClientData[clientIndex].ProtocolKind) != KindFamily::Iso9141) return true;
    int32_t dataSize = size - 1 + (ChecksumByDriver(clientIndex) ? 1 : 0);
    return dataSize <= PASSTHRU_MSG_DATA_SIZE;
}

}  // namespace

bool ChecksumByDriver(int clientIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    switch (FamilyOf(client.ProtocolKind)) {
        case KindFamily::J1708: return client.Settings.J1708ChecksumByDriver == 1;
        case KindFamily::Iso9141: return client.Settings.ISO9141ChecksumByDriver == 1;
        default: return false;
    }
}

const TxSizeRange& TxRangeOf(int32_t kind, const uint8_t* message, int16_t size) {
    const ProtocolTraits& traits = TraitsOf(kind);
    if (traits.Family == KindFamily::Can && size >= 1 && message[0] == kCanExtended) return traits.TxSizeExtended;
    return traits.TxSize;
}

TxLayoutStatus CheckTxLayout(int clientIndex, const uint8_t* message, int16_t size) {
    int32_t kind = ClientData[clientIndex].ProtocolKind;
    KindFamily family = FamilyOf(kind);
    if (family == KindFamily::None) return TxLayoutStatus::UnknownKind;
    if (family == KindFamily::Cec1) return TxLayoutStatus::NotAllowed;
    if (family == KindFamily::Can && size >= 1 && message[0] != kCanStandard && message[0] != kCanExtended) {
        return TxLayoutStatus::BadCanType;
    }
    if (!InRange(TxRangeOf(kind, message, size), size) || !FitsDataArea(clientIndex, size)) {
        return TxLayoutStatus::SizeOutOfRange;
    }
    if (family == KindFamily::Iso15765 && message[0] > kIso29Extended) return TxLayoutStatus::BadIso15765Type;
    return TxLayoutStatus::Ok;
}
