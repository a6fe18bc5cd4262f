// The sharing rules of J2534 channels between clients of one device.
#include "driver/connections/connection_sharing.h"

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/channel_filters.h"
#include "quarlex_rp1210.h"
#include "quarlex_j2534.h"

namespace {

// Whether any client already on the connection forbids further members.
bool ConnectionBlocked(int connectIndex, int joiningClient) {
    for (int i = 0; i < kMaxClients; ++i) {
        const ClientRecord& other = ClientData[i];
        if (i == joiningClient || other.DeviceIndex == -1 || other.ConnectIndex != connectIndex) continue;
        if (other.Settings.DisallowConnections != 0) return true;
    }
    return false;
}

struct BaudAndFlagsTexts {
    const char* Baud;
    const char* Flags;
};

// The checks of the new client's parameters against the channel's, by the
// new client's protocol kind. 0 or the refusal.
int16_t CheckSharing(int32_t kind, ConnectRecord& conn, uint32_t baud, uint32_t flags, int16_t packetizing) {
    switch (kind) {
        case KIND_J1939:
        case KIND_J1939_2:
            if (conn.IsAppPacketizingIncomingMsgs != -1 && conn.IsAppPacketizingIncomingMsgs != packetizing)
                return RETURN_ERROR(ERR_CONNECT_NOT_ALLOWED, "J1939 IsAppPacketizingIncomingMsgs is not equal.");
            if (conn.BaudRate != baud)
                return RETURN_ERROR(ERR_J1939_BAUD_SET_NONSTANDARD, "J1939 Baudrates not equal.");
            return 0;
        case KIND_CAN:
        case KIND_CAN_2:
            if (conn.BaudRate != baud) return RETURN_ERROR(ERR_CAN_BAUD_SET_NONSTANDARD, "CAN Baudrates not equal.");
            if (conn.ConnectFlags != flags) return RETURN_ERROR(ERR_CONNECT_NOT_ALLOWED, "CAN ID Size not equal.");
            return 0;
        case KIND_ISO15765:
            if (conn.BaudRate != baud)
                return RETURN_ERROR(ERR_CAN_BAUD_SET_NONSTANDARD, "ISO15765 Baudrates not equal.");
            if (conn.ConnectFlags != flags) return RETURN_ERROR(ERR_CONNECT_NOT_ALLOWED, "ISO15765 ID Size not equal.");
            return 0;
        case KIND_ISO15765_2:
            if (conn.BaudRate != baud)
                return RETURN_ERROR(ERR_CAN_BAUD_SET_NONSTANDARD, "ISO15765_2 Baudrates not equal.");
            if (conn.ConnectFlags != flags)
                return RETURN_ERROR(ERR_CONNECT_NOT_ALLOWED, "ISO15765_2 ID Size not equal.");
            return 0;
        case KIND_J1708:
            if (conn.BaudRate != baud)
                return RETURN_ERROR(ERR_J1708_BAUD_SET_NONSTANDARD, "J1708 Baudrates not equal.");
            return 0;
        case KIND_ISO9141:
        case KIND_KWP2000:
            if (conn.BaudRate != baud)
                return RETURN_ERROR(ERR_J1708_BAUD_SET_NONSTANDARD, "ISO9141 Baudrates not equal.");
            return 0;
        default: return 0;
    }
}

// What a join changed on the shared connection, so a connect that fails later
// can put it back.
struct JoinChange {
    int ConnectIndex = -1;
    int16_t PreviousPacketizing = -1;
};
JoinChange LastJoin;

int16_t JoinConnection(int clientIndex, int connectIndex, uint32_t protocolId, uint32_t baud, uint32_t flags,
                       int16_t packetizing) {
    ClientRecord& client = ClientData[clientIndex];
    ConnectRecord& conn = ConnectData[connectIndex];
    if (ConnectionBlocked(connectIndex, clientIndex))
        return RETURN_ERROR(ERR_MULTIPLE_CONNECTIONS_NOT_ALLOWED_NOW, "Other connection blocked this connection.");
    if (int16_t refused = CheckSharing(client.ProtocolKind, conn, baud, flags, packetizing); refused != 0)
        return refused;
    if (IsJ1939Kind(client.ProtocolKind)) {
        LastJoin = JoinChange{connectIndex, conn.IsAppPacketizingIncomingMsgs};
        conn.IsAppPacketizingIncomingMsgs = packetizing;
    }
    client.ConnectIndex = connectIndex;
    client.ProtocolID = protocolId;
    DebugLog(2, "New Client on existing Connection: Client Index %d, Connect Index %d", clientIndex, connectIndex);
    return 0;
}

}  // namespace

uint32_t ChannelProtocolOf(uint32_t clientProtocolId) {
    if (clientProtocolId == CAN) return ISO15765;
    if (clientProtocolId == CAN_PS) return ISO15765_PS;
    return clientProtocolId;
}

int16_t JoinOrCreateConnection(int clientIndex, int deviceIndex, uint32_t protocolId, uint32_t baud, uint32_t flags,
                               int16_t packetizing) {
    ClientRecord& client = ClientData[clientIndex];
    const uint32_t channelProtocol = ChannelProtocolOf(protocolId);
    LastJoin = JoinChange{};

    for (int i = 0; i < kMaxClients; ++i) {
        const ClientRecord& other = ClientData[i];
        if (i == clientIndex || other.DeviceIndex == -1 || other.DeviceIndex != deviceIndex) continue;
        if (ConnectData[other.ConnectIndex].ProtocolID == channelProtocol)
            return JoinConnection(clientIndex, other.ConnectIndex, protocolId, baud, flags, packetizing);
        if (IsSerialKind(other.ProtocolKind) && IsSerialKind(client.ProtocolKind))
            return RETURN_ERROR(ERR_CLIENT_ALREADY_CONNECTED, "Serial connection exists.");
    }

    int connectIndex = -1;
    for (int k = 0; k < kMaxConnections && connectIndex == -1; ++k)
        if (!ConnectData[k].InUse) connectIndex = k;
    if (connectIndex == -1)
        return RETURN_ERROR(ERR_CLIENT_AREA_FULL, "Number of Connections maxed out at %d", kMaxConnections);

    ConnectRecord& conn = ConnectData[connectIndex];
    client.ProtocolID = protocolId;
    conn.InUse = false;  // until the connect opens its channel
    conn.ChannelID = -1;
    conn.ProtocolID = channelProtocol;
    conn.BaudRate = baud;
    conn.ConnectFlags = flags;
    conn.PassAllFilterID = -1;
    conn.IsAppPacketizingIncomingMsgs = packetizing;
    conn.J1939FiltersSet = 0;
    ForgetFlowControlFilters(connectIndex);
    client.ConnectIndex = connectIndex;
    DebugLog(2, "New Connection: Client Index %d, Connect Index %d", clientIndex, connectIndex);
    return 0;
}

void UndoConnectionJoin() {
    if (LastJoin.ConnectIndex != -1)
        ConnectData[LastJoin.ConnectIndex].IsAppPacketizingIncomingMsgs = LastJoin.PreviousPacketizing;
    LastJoin = JoinChange{};
}
