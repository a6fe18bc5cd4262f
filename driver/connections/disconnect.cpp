// Client disconnect and the closing of devices.
#include "driver/api/handlers.h"
#include "driver/passthru/passthru_api.h"

int16_t HandleDisconnect(DisconnectRequest* req) { return NotAvailable("ClientDisconnect"); }

void CloseDeviceAtShutdown(int deviceIndex) {
    DeviceRecord& dev = DeviceData[deviceIndex];
    if (PassThru.PassThruClose != nullptr) PassThru.PassThruClose(static_cast<uint32_t>(dev.J2534DeviceID));
}
