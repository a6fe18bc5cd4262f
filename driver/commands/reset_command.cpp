// Reset Device: disconnects the client, as RP1210_ClientDisconnect would,
// when it is the only client of its device.
#include "driver/commands/commands_priv.h"
#include "driver/connections/disconnect.h"
#include "driver/diag/errors.h"
#include "quarlex_rp1210.h"

int16_t ResetDevice(const CommandContext& c) {
    const int clients = CountClientsOnDevice(c.ClientIndex);
    if (clients > 1) return RETURN_ERROR(ERR_MULTIPLE_CLIENTS_CONNECTED, "To many clients, %d", clients);
    (void)DisconnectClient(c.ClientID);
    return 0;
}
