// Shared set-up of the command API tests: QuarlexSim registered as the
// J2534 library of both KELT models, QUARLEX.INI in a private Windows
// directory, and the simulator's control calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/diag/errors.h"
#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"
#include "quarlex_sim.h"
#include "support/private_registry.h"
#include "support/sim_control.h"
#include "support/test_env.h"

namespace cmdapi {

using Bytes = std::vector<uint8_t>;

inline const char kVelmora[] = "Velmora Systems Inc.";

using Sim = simdriver::SimControl;

class CommandsApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sim.Load(QSIM_LIBRARY));
        registry.Register("kelt", "KELT", kVelmora, QSIM_LIBRARY);
        registry.WriteIni("[VendorInformation]\nDebugLevel=2\n");
        DriverProcessAttach();
    }
    void TearDown() override {
        DriverProcessDetach();
        sim.Unload();
    }

    std::vector<std::string> LogLines() const {
        auto files = testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210");
        return files.size() == 1 ? testenv::ReadLines(files[0]) : std::vector<std::string>{};
    }
    bool Logged(const std::string& text) const { return testenv::Contains(LogLines(), text); }
    static std::string LastText() { return ReadLastError().text; }

    static int16_t Connect(int16_t device, const char* protocol) {
        return RP1210_ClientConnect(0, device, protocol, 0, 0, 0);
    }
    static int16_t Command(int16_t number, int16_t clientId, Bytes bytes) {
        return RP1210_SendCommand(number, clientId, reinterpret_cast<char*>(bytes.data()),
                                  static_cast<int16_t>(bytes.size()));
    }
    static std::string ReadRate(int16_t clientId) {
        char text[17];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(RP1210_SendCommand(RP1210_Get_Protocol_Connection_Speed, clientId, text, 17), 0) << LastText();
        return std::string(text);
    }

    testenv::PrivateRegistry registry;
    Sim sim;
};

}  // namespace cmdapi
