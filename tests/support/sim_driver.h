// The driver's exports over QuarlexSim, for the soak, fault and hostile-peer
// programs: the simulator's control calls, a private registry naming it as
// the KELT adapter's library, and J1939 frames as another node puts them on
// the bus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "driver/connections/limits.h"
#include "driver/diag/errors.h"
#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"
#include "quarlex_sim.h"
#include "support/private_registry.h"
#include "support/sim_control.h"
#include "support/test_env.h"

namespace simdriver {

// A 29-bit J1939 identifier: priority, data page, PDU format, PDU specific
// (destination or group extension), source address.
constexpr uint32_t J1939Id(uint32_t priority, uint32_t pf, uint32_t ps, uint32_t sa, uint32_t dp = 0) {
    return (priority << 26) | (dp << 24) | (pf << 16) | (ps << 8) | sa;
}

// A CAN frame in the simulator's injection form: identifier, most
// significant byte first, then the data bytes.
inline std::vector<unsigned char> CanFrame(uint32_t id, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> frame = {static_cast<unsigned char>(id >> 24), static_cast<unsigned char>(id >> 16),
                                        static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

class SimDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sim.Load(QSIM_LIBRARY));
        registry.Register("kelt", "KELT", "Velmora Systems Inc.", QSIM_LIBRARY);
    }
    void TearDown() override {
        if (attached) DriverProcessDetach();
        sim.Unload();
    }

    // Each attach may start a log file of its own (its name carries the time
    // in seconds): the logs of earlier attaches go first, so that LogLines
    // reads the current one.
    void Attach(int debugLevel = 1) {
        ForgetLogs();
        registry.WriteIni("[VendorInformation]\nDebugLevel=" + std::to_string(debugLevel) + "\n");
        DriverProcessAttach();
        attached = true;
    }
    void Detach() {
        DriverProcessDetach();
        attached = false;
    }

    static int16_t Connect(const char* protocol, int32_t rcvSize = 0) {
        return RP1210_ClientConnect(0, 1, protocol, 0, rcvSize, 0);
    }
    static std::string LastText() { return ReadLastError().text; }

    std::vector<std::string> LogLines() const {
        auto files = testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210");
        return files.size() == 1 ? testenv::ReadLines(files[0]) : std::vector<std::string>{};
    }
    bool Logged(const std::string& text) const { return testenv::Contains(LogLines(), text); }
    // A log that cannot be removed (still open on Windows, where a detach
    // that gave up leaves a worker writing) stays; only log checks see it.
    void ForgetLogs() const {
        for (const auto& file : testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210")) {
            std::error_code ignored;
            testenv::fs::remove(file, ignored);
        }
    }

    int32_t Inject(uint32_t id, const std::vector<unsigned char>& data, uint32_t bus = QSIM_BUS_CAN1) {
        std::vector<unsigned char> frame = CanFrame(id, data);
        return sim.InjectFrame(bus, CAN_29BIT_ID, frame.data(), static_cast<uint32_t>(frame.size()), 0);
    }

    testenv::PrivateRegistry registry;
    SimControl sim;
    bool attached = false;
};

// A J1939 message in the RP1210 transmit layout: PGN (least significant
// byte first), how/priority, source, destination, data.
inline std::vector<char> J1939TxMessage(uint32_t pgn, uint8_t sa, uint8_t da, const std::vector<unsigned char>& data,
                                        uint8_t priority = 6) {
    std::vector<char> msg = {static_cast<char>(pgn & 0xFF),
                             static_cast<char>((pgn >> 8) & 0xFF),
                             static_cast<char>((pgn >> 16) & 0x01),
                             static_cast<char>(priority),
                             static_cast<char>(sa),
                             static_cast<char>(da)};
    msg.insert(msg.end(), data.begin(), data.end());
    return msg;
}

}  // namespace simdriver
