// The hardware status block of RP1210_GetHardwareStatus: client counts and
// traffic per protocol group on the caller's device, and the battery voltage
// read through the adapter.
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/diag/hardware_status.h"
#include "driver/passthru/passthru_api.h"
#include "driver/requests/worker_assert.h"

namespace {

constexpr int kMaxStatusBytes = 64;
constexpr uint8_t kStatusBlockMark = 0x05;
constexpr uint8_t kGroupHasClients = 0x01;
constexpr uint8_t kGroupHasTraffic = 0x02;

// The protocol groups of the block, by the byte index of their status byte.
struct StatusGroup {
    int Byte;
    int32_t Kind;
    int32_t OtherKind;  // J1850 counts both speeds; -1 elsewhere
};

constexpr StatusGroup kGroupsBeforeVoltage[] = {
    {2, KIND_J1939, -1},
    {4, KIND_J1708, -1},
    {6, KIND_CAN, -1},
    {8, KIND_J1850_104K, KIND_J1850_416K},
};
constexpr int kVoltageByte = 10;
constexpr StatusGroup kGroupsAfterVoltage[] = {
    {12, KIND_CAN_2, -1},   {14, KIND_J1939_2, -1}, {16, KIND_ISO15765, -1},
    {18, KIND_ISO9141, -1}, {20, KIND_KWP2000, -1}, {22, KIND_ALDL, -1},
};

void FillGroup(uint8_t* block, int size, const StatusGroup& group, int32_t deviceIndex) {
    if (size < group.Byte + 2) return;
    uint8_t status = 0;
    uint8_t count = 0;
    for (const ClientRecord& client : ClientData) {
        if (client.DeviceIndex == -1 || client.DeviceIndex != deviceIndex) continue;
        if (client.ProtocolKind != group.Kind && client.ProtocolKind != group.OtherKind) continue;
        ++count;
        status |= kGroupHasClients;
        if (client.Traffic.RxTrafficSeen != 0) status |= kGroupHasTraffic;
    }
    block[group.Byte] = status;
    block[group.Byte + 1] = count;
}

void FillVoltage(uint8_t* block, int size, int32_t deviceIndex) {
    if (size < kVoltageByte + 2) return;
    uint32_t millivolts = 0;
    int32_t status = PassThru.PassThruIoctl(static_cast<uint32_t>(J2534HandleOfDevice(deviceIndex)), READ_VBATT,
                                            nullptr, &millivolts);
    if (status != STATUS_NOERROR) {
        DebugLog(1, "   Read Battery Voltage failed: %ld", static_cast<long>(status));
        return;
    }
    DebugLog(1, "   Battery Voltage: %lu", static_cast<unsigned long>(millivolts));
    block[kVoltageByte] = static_cast<uint8_t>(millivolts >> 8);
    block[kVoltageByte + 1] = static_cast<uint8_t>(millivolts);
}

}  // namespace

int16_t HandleHardwareStatus(HwStatusRequest* req) {
    AssertOnWorker();
    if (int16_t invalid = CHECK_INVALIDCLIENTID(req->ClientID); invalid != 0) return invalid;
    const int32_t deviceIndex = ClientData[req->ClientID - kFirstClientId].DeviceIndex;
    const int size = req->InfoSize < kMaxStatusBytes ? req->InfoSize : kMaxStatusBytes;
    if (size <= 0) return 0;
    auto* block = reinterpret_cast<uint8_t*>(req->fpchClientInfo);
    std::memset(block, 0, static_cast<size_t>(size));

    if (size >= 2) {
        block[0] = kStatusBlockMark;
        uint8_t connected = 0;
        for (const ClientRecord& client : ClientData)
            if (client.DeviceIndex != -1 && client.DeviceIndex == deviceIndex && client.ConnectIndex != -1) ++connected;
        block[1] = connected;
    }
    for (const StatusGroup& group : kGroupsBeforeVoltage) FillGroup(block, size, group, deviceIndex);
    FillVoltage(block, size, deviceIndex);
    for (const StatusGroup& group : kGroupsAfterVoltage) FillGroup(block, size, group, deviceIndex);
    return 0;
}
