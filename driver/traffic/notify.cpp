// A client's two window messages: the error message (transmit status and
// address-claim results) and the receive message.
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"

void NotifyClient(int clientIndex, int16_t code, uint32_t value) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return;
    const ClientRecord& client = ClientData[clientIndex];
    if (client.HwndClient == 0 || client.ErrorMessageId == 0) return;
    plat::PostToWindow(client.HwndClient, client.ErrorMessageId, static_cast<uint32_t>(code), value);
}

void NotifyReceive(int clientIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    if (client.HwndClient == 0 || client.RxMessageId == 0) return;
    plat::PostToWindow(client.HwndClient, client.RxMessageId, 0, 0);
}
