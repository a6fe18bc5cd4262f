// Client disconnect, and the closing of devices at shutdown.
#include "driver/connections/disconnect.h"

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"
#include "driver/passthru/channel_filters.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"
#include "driver/requests/worker_assert.h"

namespace {

struct LastUser {
    bool OnDevice = true;
    bool OnChannel = true;
};

LastUser ScanOtherClients(int clientIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    LastUser last;
    for (int i = 0; i < kMaxClients; ++i) {
        const ClientRecord& other = ClientData[i];
        if (i == clientIndex || other.DeviceIndex == -1 || other.DeviceIndex != client.DeviceIndex) continue;
        last.OnDevice = false;
        if (other.ConnectIndex == client.ConnectIndex) last.OnChannel = false;
    }
    return last;
}

// What the client started on a channel that other clients keep using. Its
// periodic messages serve nobody once it has gone, and each holds one of the
// adapter's few slots: they stop. A flow-control filter keeps running while
// another client of the channel holds it too; the client's hold is given up.
void StopClientChannelItems(int clientIndex, const ConnectRecord& conn) {
    ClientRecord& client = ClientData[clientIndex];
    const uint32_t channel = static_cast<uint32_t>(conn.ChannelID);
    for (BroadcastEntry& entry : client.Commands.BroadcastList) {
        if (entry.MsgID == -1) continue;
        PassThru.PassThruStopPeriodicMsg(channel, static_cast<uint32_t>(entry.MsgID));
        entry = BroadcastEntry{};
    }
    ReleaseFlowControlFilters(clientIndex);
    client.Commands.FlowFilterIDs = NoFlowFilters();
}

void CloseChannel(int clientIndex, ConnectRecord& conn) {
    DebugLog(2, "No other Clients connected, Disconnect");
    int32_t status = PassThru.PassThruDisconnect(static_cast<uint32_t>(conn.ChannelID));
    if (status != STATUS_NOERROR)
        DebugLog(2, "Error on Disconnect %ld, ConnectID = %ld, Client Index = %d", static_cast<long>(status),
                 static_cast<long>(conn.ChannelID), clientIndex);
    const int connectIndex = static_cast<int>(&conn - ConnectData);
    conn.InUse = false;
    conn.ChannelID = -1;
    ResetAddressSlots(connectIndex);
    ForgetFlowControlFilters(connectIndex);
}

void CloseDevice(int clientIndex, int deviceIndex) {
    DebugLog(2, "No other protocols on device, Close device");
    DeviceRecord& dev = DeviceData[deviceIndex];
    const int32_t closed = dev.J2534DeviceID;
    int32_t status = PassThru.PassThruClose(static_cast<uint32_t>(closed));
    PublishDeviceId(deviceIndex, -1);
    dev.J2534DeviceID = -1;
    if (status != STATUS_NOERROR)
        DebugLog(1, "   Error on Close %ld, DeviceID = %ld, Client Index = %d", static_cast<long>(status),
                 static_cast<long>(closed), clientIndex);
}

}  // namespace

int16_t DisconnectClient(int16_t clientId) {
    AssertOnWorker();
    if (int16_t invalid = CHECK_INVALIDCLIENTID(clientId); invalid != 0) return invalid;
    const int i = clientId - kFirstClientId;
    ClientRecord& client = ClientData[i];
    if (IsJ1939Kind(client.ProtocolKind)) LeaveJ1939Services(i);

    const LastUser last = ScanOtherClients(i);
    FreeRxQueue(client.Queue);
    client.Queue = nullptr;

    ConnectRecord& conn = ConnectData[client.ConnectIndex];
    if (last.OnChannel) {
        CloseChannel(i, conn);
    } else {
        StopClientChannelItems(i, conn);
    }
    if (last.OnDevice) CloseDevice(i, client.DeviceIndex);
    if (CountOpenDevices() == 0) {
        DebugLog(2, "No more devices, Free DLL");
        UnbindLibrary();
    }

    client.RxMessageId = 0;
    client.ErrorMessageId = 0;
    client.HwndClient = 0;
    client.ConnectIndex = -1;
    PublishClientDeviceIndex(i, -1);
    // Wake a blocked call of the client. The semaphore is not closed here: an
    // application thread may have read its handle a moment ago and be about to
    // wait on it. It stays with the record until the next connect there
    // reuses it, or shutdown closes it.
    if (plat::Semaphore sem = client.ClientSemaphore; sem != nullptr) plat::ReleaseSemaphoreObject(sem, 1);
    return 0;
}

int16_t HandleDisconnect(DisconnectRequest* req) { return DisconnectClient(req->ClientID); }

// Only closes: the caller clears the record once it knows that it still owns
// the tables (a close that hangs past detach's limit comes back to tables
// that a new worker may own by then).
void CloseDeviceAtShutdown(int deviceIndex) {
    const DeviceRecord& dev = DeviceData[deviceIndex];
    if (dev.RP1210DeviceID == -1) return;
    PassThru.PassThruClose(static_cast<uint32_t>(dev.J2534DeviceID));
}
