// The hardware status block of RP1210_GetHardwareStatus: client counts and
// traffic per protocol group on the caller's device, and the battery voltage
// read through the adapter.
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/diag/hardware_status.h"
#include "driver/passthru/call_pacing.h"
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

// The last battery voltage read of each device. A client that asks for the
// status in a tight loop would keep the worker in the adapter (an I/O
// control behind USB takes a millisecond or so): the reads are paced, and
// between them the status gives the last reading of the same adapter.
struct VoltageReading {
    CallPacer Pacer;
    int32_t Handle = -1;  // the J2534 device read; -1 none yet
    int32_t Status = STATUS_NOERROR;
    uint32_t Millivolts = 0;
};

VoltageReading VoltageReadings[kMaxDevices];

const VoltageReading& ReadVoltage(int32_t deviceIndex) {
    VoltageReading& last = VoltageReadings[deviceIndex];
    const int32_t handle = J2534HandleOfDevice(deviceIndex);
    if (last.Handle == handle && !PacedCallDue(last.Pacer)) {
        DebugLog(2, "   Battery Voltage of the last read, %lu us ago",
                 static_cast<unsigned long>(PacingNowUs() - last.Pacer.LastEndUs));
        return last;
    }
    const uint64_t startUs = PacingNowUs();
    last.Millivolts = 0;
    last.Status = PassThru.PassThruIoctl(static_cast<uint32_t>(handle), READ_VBATT, nullptr, &last.Millivolts);
    last.Handle = handle;
    RecordPacedCall(last.Pacer, startUs, PacingNowUs());
    return last;
}

void FillVoltage(uint8_t* block, int size, int32_t deviceIndex) {
    if (size < kVoltageByte + 2 || deviceIndex < 0 || deviceIndex >= kMaxDevices) return;
    const VoltageReading& reading = ReadVoltage(deviceIndex);
    if (reading.Status != STATUS_NOERROR) {
        DebugLog(1, "   Read Battery Voltage failed: %ld", static_cast<long>(reading.Status));
        return;
    }
    DebugLog(1, "   Battery Voltage: %lu", static_cast<unsigned long>(reading.Millivolts));
    block[kVoltageByte] = static_cast<uint8_t>(reading.Millivolts >> 8);
    block[kVoltageByte + 1] = static_cast<uint8_t>(reading.Millivolts);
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
