// Client connect: device, J2534 library, channel, receive queue, client record.
#include "driver/connections/connect.h"

#include "driver/connections/channel_setup.h"
#include "driver/connections/client_setup.h"
#include "driver/connections/connection_sharing.h"
#include "driver/connections/device_open.h"
#include "driver/connections/driver_ini.h"
#include "driver/connections/protocol_string.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"
#include "driver/passthru/passthru_errors.h"
#include "driver/passthru/passthru_status.h"
#include "driver/requests/worker_assert.h"
#include "quarlex_rp1210.h"

namespace {

// What this connect itself did, and so what a failure must undo.
constexpr int32_t kClientSemaphoreMaximum = 10;

struct ConnectProgress {
    bool LibraryBound = false;
    bool DeviceOpened = false;
    bool ChannelOpened = false;
};

int FreeClientRecord() {
    for (int i = 0; i < kMaxClients; ++i)
        if (ClientData[i].DeviceIndex == -1) return i;
    return -1;
}

// The record already serving the device id, else the lowest free one.
int DeviceRecordFor(int16_t deviceId) {
    for (int i = 0; i < kMaxDevices; ++i)
        if (DeviceData[i].RP1210DeviceID != -1 && DeviceData[i].RP1210DeviceID == deviceId) return i;
    for (int i = 0; i < kMaxDevices; ++i)
        if (DeviceData[i].RP1210DeviceID == -1) return i;
    return -1;
}

int16_t OpenDevice(int deviceIndex, const DeviceInfoEntry& info, const char* protocol, ConnectProgress& progress) {
    if (CountOpenDevices() == 0) {
        int16_t result = OpenFirstDevice(deviceIndex, info, protocol, &progress.LibraryBound);
        progress.DeviceOpened = result == 0;
        return result;
    }
    if (DeviceData[deviceIndex].RP1210DeviceID != -1) return 0;  // already open for this device id
    int16_t result = OpenFurtherDevice(deviceIndex, info, protocol);
    progress.DeviceOpened = result == 0;
    return result;
}

// A new connection's channel: opened and configured.
int16_t OpenChannel(int clientIndex, int deviceIndex, int16_t deviceType, ConnectProgress& progress) {
    ConnectRecord& conn = ConnectData[ClientData[clientIndex].ConnectIndex];
    if (conn.InUse) return 0;  // joined an open channel
    uint32_t channelId = 0;
    int16_t result =
        ConnectStatus(PassThru.PassThruConnect(static_cast<uint32_t>(DeviceData[deviceIndex].J2534DeviceID),
                                               conn.ProtocolID, conn.ConnectFlags, conn.BaudRate, &channelId));
    if (result != 0) return result;
    conn.ChannelID = static_cast<int32_t>(channelId);
    conn.InUse = true;
    progress.ChannelOpened = true;
    return ConfigureChannel(ClientData[clientIndex].ConnectIndex, deviceType);
}

int16_t UndoConnect(int clientIndex, int deviceIndex, const ConnectProgress& progress, int16_t result) {
    ClientRecord& client = ClientData[clientIndex];
    ClearPassThruErrorText();
    if (client.ConnectIndex != -1) {
        ReadPassThruLastError();
        ConnectRecord& conn = ConnectData[client.ConnectIndex];
        if (progress.ChannelOpened) {
            PassThru.PassThruDisconnect(static_cast<uint32_t>(conn.ChannelID));
            conn.InUse = false;
            conn.ChannelID = -1;
        }
        UndoConnectionJoin();
        client.ConnectIndex = -1;
    }
    FreeRxQueue(client.Queue);
    client.Queue = nullptr;
    if (progress.DeviceOpened) {
        DeviceRecord& dev = DeviceData[deviceIndex];
        PassThru.PassThruClose(static_cast<uint32_t>(dev.J2534DeviceID));
        dev.J2534DeviceID = -1;
    }
    if (progress.LibraryBound) UnbindLibrary();
    return RETURN_ERROR(result, "Error Connecting: %s", PassThruErrorText());
}

int FailSemaphores = 0;  // worker thread only

// The client's semaphore: one left in the record by its previous client is
// reused (see the disconnect) once drained of what that client's release
// left in it; else a new one. 0, or ERR_NOT_ENOUGH_MEMORY when none can be made: a client
// without one would have its blocked calls spin on the worker.
int16_t TakeClientSemaphore(int clientIndex, plat::Semaphore* out) {
    plat::Semaphore sem = ClientData[clientIndex].ClientSemaphore;
    if (sem != nullptr) {
        while (plat::WaitSemaphoreObject(sem, 0) == plat::WaitResult::Signaled) {}
    } else if (FailSemaphores > 0) {
        --FailSemaphores;
    } else {
        sem = plat::CreateSemaphoreObject(0, kClientSemaphoreMaximum);
    }
    *out = sem;
    if (sem == nullptr) return RETURN_ERROR(ERR_NOT_ENOUGH_MEMORY, "Could not create client semaphore");
    return 0;
}

// The client record of a successful connect, made visible to application
// threads last.
int16_t CompleteConnect(int clientIndex, int deviceIndex, const ConnectRequest& req, const DeviceInfoEntry& info,
                        plat::Semaphore sem) {
    ClientRecord& client = ClientData[clientIndex];
    if (IsJ1939Kind(client.ProtocolKind)) SetJ1939ProtocolFilters(clientIndex);
    client.HwndClient = req.HwndClient;
    client.RxMessageId = RxMessageNumber();
    client.ErrorMessageId = ErrorMessageNumber();
    DeviceData[deviceIndex].DeviceType = info.DeviceType;
    PublishDeviceId(deviceIndex, req.DeviceID);
    PublishClientSemaphore(clientIndex, sem);
    PublishClientDeviceIndex(clientIndex, deviceIndex);
    DebugLog(1, "   Client ID = %d", clientIndex + kFirstClientId);
    return static_cast<int16_t>(clientIndex + kFirstClientId);
}

// A device id the driver does not offer; for a device of the INI file whose
// adapter's library is missing, the text says which registration is missing
// and which registrations may have been meant.
int16_t RefuseUnknownDevice(int16_t deviceId) {
    int16_t type = UnservedDeviceType(deviceId);
    if (type == 0) return RETURN_ERROR(ERR_INVALID_DEVICE, "Invalid Device ID %d", deviceId);
    char why[kLastErrorTextSize];
    DescribeMissingLibrary(type, why, sizeof why);
    return RETURN_ERROR(ERR_INVALID_DEVICE, "Invalid Device ID %d: %s", deviceId, why);
}

}  // namespace

int16_t ConnectClient(const ConnectRequest& req) {
    AssertOnWorker();
    if (req.fpchProtocol == nullptr) return CHECK_POINTER(req.fpchProtocol, "fpchProtocol");
    if (DeviceInfoEmpty()) ReadDriverIni();
    const DeviceInfoEntry* info = FindDeviceInfo(req.DeviceID);
    if (info == nullptr) return RefuseUnknownDevice(req.DeviceID);
    DebugLog(1, "   Device Index = %d, Name = %s", info->DeviceID, info->DeviceName);

    int clientIndex = FreeClientRecord();
    if (clientIndex == -1) return RETURN_ERROR(ERR_CLIENT_AREA_FULL, "Number of Clients maxed out at %d", kMaxClients);
    int deviceIndex = DeviceRecordFor(req.DeviceID);
    if (deviceIndex == -1) return RETURN_ERROR(ERR_CONNECT_NOT_ALLOWED, "To many devices, Maximum = %d", kMaxDevices);

    ConnectProgress progress;
    if (int16_t result = OpenDevice(deviceIndex, *info, req.fpchProtocol, progress); result != 0) return result;

    int16_t result = ParseProtocolString(clientIndex, deviceIndex, req.fpchProtocol, req.IsAppPacketizing);
    if (result == 0) result = OpenChannel(clientIndex, deviceIndex, info->DeviceType, progress);
    if (result == 0) result = AllocateRxQueue(clientIndex, req.RcvBufferSize);
    plat::Semaphore sem = nullptr;
    if (result == 0) result = TakeClientSemaphore(clientIndex, &sem);
    if (result != 0) return UndoConnect(clientIndex, deviceIndex, progress, result);
    return CompleteConnect(clientIndex, deviceIndex, req, *info, sem);
}

void FailNextClientSemaphores(int n) { FailSemaphores = n; }

int16_t HandleConnect(ConnectRequest* req) { return ConnectClient(*req); }
