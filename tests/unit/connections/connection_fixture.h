// Shared set-up of the connection tests: fresh tables, the fake J2534 library
// standing in for every library the driver binds, a device catalogue of the
// nine models (device id = model type), and the debug log in a private file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/connections/connect.h"
#include "driver/connections/device_info.h"
#include "driver/connections/disconnect.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"
#include "driver/requests/api_request.h"
#include "support/fake_passthru.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace conntest {

using testenv::LogCapture;

inline void FreeAllClients() {
    for (int i = 0; i < kMaxClients; ++i) {
        FreeRxQueue(ClientData[i].Queue);
        ClientData[i].Queue = nullptr;
        if (ClientData[i].ClientSemaphore != nullptr) plat::CloseSemaphoreObject(ClientData[i].ClientSemaphore);
        ClientData[i].ClientSemaphore = nullptr;
    }
}

class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FreeAllClients();
        ResetAllTables();
        fake::Fake().Reset();
        fake::Fake().ActAsLibrary();
        UnbindLibrary();
        ClearLastError();
        for (int type = 1; type <= kMaxDeviceInfo; ++type) SetDevice(type - 1, static_cast<int16_t>(type), type);
    }
    void TearDown() override {
        FreeAllClients();
        ResetAllTables();
        fake::FakePassThru::StopActingAsLibrary();
        UnbindLibrary();
    }

    static void SetDevice(int entry, int16_t deviceId, int type, const char* library = "fake-library") {
        DeviceInfoEntry& info = DeviceInfo[entry];
        info = DeviceInfoEntry{};
        info.DeviceID = deviceId;
        info.DeviceType = static_cast<int16_t>(type);
        std::snprintf(info.DeviceName, sizeof info.DeviceName, "Device%d", deviceId);
        std::snprintf(info.FunctionLibrary, sizeof info.FunctionLibrary, "%s", library);
    }

    static int16_t Connect(int16_t deviceId, const char* protocol, int32_t rcvSize = 0, int16_t packetizing = 0,
                           uintptr_t hwnd = 0) {
        ConnectRequest req;
        req.HwndClient = hwnd;
        req.DeviceID = deviceId;
        req.fpchProtocol = protocol;
        req.RcvBufferSize = rcvSize;
        req.IsAppPacketizing = packetizing;
        return ConnectClient(req);
    }

    static ClientRecord& Client(int16_t clientId) { return ClientData[clientId - kFirstClientId]; }
    static ConnectRecord& ConnectionOf(int16_t clientId) { return ConnectData[Client(clientId).ConnectIndex]; }
    static std::string LastErrorText() { return ReadLastError().text; }
    static int32_t LastErrorCode() { return ReadLastError().code; }

    static fake::FakePassThru& Fake() { return fake::Fake(); }
};

}  // namespace conntest
