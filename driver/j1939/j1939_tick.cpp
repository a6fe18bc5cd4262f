// The tick of the J1939 services: the one entry the worker runs every tick
// period, after the receive poll.
#include "driver/connections/tables.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/j1939_priv.h"

void TickJ1939() {
    for (int c = 0; c < kMaxConnections; ++c) {
        if (ConnectData[c].IsAppPacketizingIncomingMsgs == -1) continue;
        AgeBroadcastReceptions(c);
        for (AddressSlot& slot : ConnectData[c].AddressSlots) {
            if (slot.Address != kFreeAddress) {
                TickBamReceive(c, slot);
                TickCmTransport(c, slot);
                TickAddressClaim(c, slot);
            } else if (ClaimAnswerPending(slot)) {
                TickAddressClaim(c, slot);
            }
        }
    }
}
