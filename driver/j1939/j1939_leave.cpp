// A J1939 client leaving the services at its disconnect.
#include "driver/connections/tables.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/j1939_priv.h"

namespace {

bool OtherJ1939ClientOn(int connectIndex, int leavingClient) {
    for (int j = 0; j < kMaxClients; ++j) {
        const ClientRecord& other = ClientData[j];
        if (j == leavingClient || other.DeviceIndex == -1 || other.ConnectIndex != connectIndex) continue;
        if (IsJ1939Kind(other.ProtocolKind)) return true;
    }
    return false;
}

}  // namespace

void LeaveJ1939Services(int clientIndex) {
    if (clientIndex < 0 || clientIndex >= kMaxClients || !IsJ1939Kind(ClientData[clientIndex].ProtocolKind)) return;
    ReleaseAddress(clientIndex, kFreeAddress);
    const int c = ClientData[clientIndex].ConnectIndex;
    if (c >= 0 && c < kMaxConnections && !OtherJ1939ClientOn(c, clientIndex)) EndBroadcastReceptions(c);
}
