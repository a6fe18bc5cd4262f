// Shared set-up of the traffic tests through the exports: QuarlexSim
// registered for the KELT models in a private registry and Windows
// directory, its control calls to put frames on a bus, and a test-only seam
// that runs a change of a client's receive settings on the worker thread
// (where the driver's tables live) until the steering commands exist.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "driver/api/worker.h"
#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "driver/passthru/channel_filters.h"
#include "driver/requests/api_request.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"
#include "quarlex_sim.h"
#include "support/private_registry.h"
#include "support/sim_control.h"
#include "support/test_env.h"

namespace traffictest {

using Bytes = std::vector<uint8_t>;

constexpr const char kVelmora[] = "Velmora Systems Inc.";
constexpr const char kRxMessageName[] = "QuarlexTrafficTest.Rx";
constexpr const char kErrorMessageName[] = "QuarlexTrafficTest.Error";

using Sim = simdriver::SimControl;

// The pass-all and filter commands also open the channel's J2534 pass
// filter, without which a CAN channel receives nothing.
inline void OpenChannelFilter(int16_t clientId) { SetPassAllFilter(clientId - kFirstClientId); }

// The worker seam: the change waits for the next hardware-status request of
// the test, which runs it on the worker before its own handler.
inline std::mutex SeamMutex;
inline std::function<void()> SeamChange;

inline void RunSeamChange(uint32_t message) {
    if (message != MSG_HW_STATUS) return;
    std::function<void()> change;
    {
        std::lock_guard<std::mutex> lock(SeamMutex);
        change.swap(SeamChange);
    }
    if (change) change();
}

inline void OnWorker(int16_t clientId, std::function<void()> change) {
    {
        std::lock_guard<std::mutex> lock(SeamMutex);
        SeamChange = std::move(change);
    }
    SetWorkerMessageHook(RunSeamChange);
    char status[64];
    ASSERT_EQ(RP1210_GetHardwareStatus(clientId, status, sizeof status, 0), 0);
    SetWorkerMessageHook(nullptr);
}

inline TrafficClientState& TrafficOf(int16_t clientId) { return ClientData[clientId - kFirstClientId].Traffic; }
inline ClientSettings& SettingsOf(int16_t clientId) { return ClientData[clientId - kFirstClientId].Settings; }

inline void SetPassAll(int16_t clientId) {
    OnWorker(clientId, [clientId] {
        TrafficOf(clientId).RPCurrentFilterState = 1;
        OpenChannelFilter(clientId);
    });
}
inline void SetBlockTimeout(int16_t clientId, int32_t ms) {
    OnWorker(clientId, [clientId, ms] { SettingsOf(clientId).BlockTimeout = ms; });
}
inline void SetEcho(int16_t clientId, int16_t echo) {
    OnWorker(clientId, [clientId, echo] { SettingsOf(clientId).EchoTxMessages = echo; });
}
// An inclusive CAN filter for one extended identifier.
inline void FilterExtendedId(int16_t clientId, uint32_t id) {
    OnWorker(clientId, [clientId, id] {
        TrafficClientState& traffic = TrafficOf(clientId);
        int i = 0;
        while (traffic.Filters[i].InUse != 0) ++i;
        uint8_t record[9] = {1,  // extended
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,  // mask
                             static_cast<uint8_t>(id >> 24),
                             static_cast<uint8_t>(id >> 16),
                             static_cast<uint8_t>(id >> 8),
                             static_cast<uint8_t>(id)};
        traffic.Filters[i].InUse = 1;
        std::memcpy(traffic.Filters[i].Record, record, sizeof record);
        traffic.RPCurrentFilterState = 2;
        OpenChannelFilter(clientId);
    });
}

class TrafficTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sim.Load(QSIM_LIBRARY));
        registry.Register("kelt", "KELT", kVelmora, QSIM_LIBRARY);
        registry.WriteIni(std::string("[VendorInformation]\nDebugLevel=1\nMessageString=") + kRxMessageName +
                          "\nErrorString=" + kErrorMessageName + "\n");
        DriverProcessAttach();
    }
    void TearDown() override {
        SetWorkerMessageHook(nullptr);
        SetReadTimeoutCapForTests(0);
        DriverProcessDetach();
        sim.Unload();
    }

    static int16_t Connect(int16_t device, const char* protocol, uintptr_t window = 0) {
        // A pointer on Windows, an integer elsewhere.
        return RP1210_ClientConnect((RP1210_HWND)window, device, protocol, 0, 0, 0);
    }
    // One read; the result and the bytes read.
    static int16_t Read(int16_t clientId, Bytes& out, int16_t block = 0) {
        char buffer[512];
        int16_t result = RP1210_ReadMessage(clientId, buffer, sizeof buffer, block);
        out.assign(buffer, buffer + (result > 0 ? result : 0));
        return result;
    }
    std::vector<std::string> LogLines() const {
        auto files = testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210");
        return files.size() == 1 ? testenv::ReadLines(files[0]) : std::vector<std::string>{};
    }
    bool Logged(const std::string& text) const { return testenv::Contains(LogLines(), text); }

    testenv::PrivateRegistry registry;
    Sim sim;
};

// The identifier and data of a read extended CAN message (echo byte off):
// time stamp 0..3, type 4, identifier 5..8, data from 9.
inline uint32_t IdOf(const Bytes& read) {
    return (uint32_t{read[5]} << 24) | (uint32_t{read[6]} << 16) | (uint32_t{read[7]} << 8) | read[8];
}

}  // namespace traffictest
