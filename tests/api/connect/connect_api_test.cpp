// RP1210_ClientConnect, RP1210_ClientDisconnect, RP1210_GetHardwareStatus and
// RP1210_ReadDetailedVersion as an application calls them, with QuarlexSim
// registered as the J2534 library of the adapter models and QUARLEX.INI in a
// private Windows directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/diag/errors.h"
#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"
#include "support/private_registry.h"
#include "support/sim_control.h"
#include "support/test_env.h"

namespace {

const char kVelmora[] = "Velmora Systems Inc.";

using Sim = simdriver::SimControl;

class ConnectApiTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(sim.Load(QSIM_LIBRARY)); }
    void TearDown() override {
        if (attached) DriverProcessDetach();
        sim.Unload();
    }

    // Registers a library for both KELT models (types 1 and 9).
    void RegisterKelt(const char* library = QSIM_LIBRARY) { registry.Register("kelt", "KELT", kVelmora, library); }

    void Attach(const std::string& iniExtra = "") {
        registry.WriteIni("[VendorInformation]\nDebugLevel=2\n" + iniExtra);
        DriverProcessAttach();
        attached = true;
    }

    std::vector<std::string> LogLines() const {
        auto files = testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210");
        return files.size() == 1 ? testenv::ReadLines(files[0]) : std::vector<std::string>{};
    }
    bool Logged(const std::string& text) const { return testenv::Contains(LogLines(), text); }
    static std::string LastText() { return ReadLastError().text; }

    static int16_t Connect(int16_t device, const char* protocol, int32_t rcvSize = 0, int16_t packetizing = 0) {
        return RP1210_ClientConnect(0, device, protocol, 0, rcvSize, packetizing);
    }

    testenv::PrivateRegistry registry;
    Sim sim;
    bool attached = false;
};

TEST_F(ConnectApiTest, ConnectReportsVersionAndStatusAndDisconnectReleasesEverything) {
    RegisterKelt();
    const std::string library = "QuarlexSim J2534 DLL, version 3.1.4 build 15";
    sim.SetVersions("SIMFW 2.0", library.c_str(), "04.04");
    sim.SetBatteryVoltage(13800);
    Attach();

    int16_t id = Connect(1, "J1939:Baud=250");
    ASSERT_EQ(id, 10) << LastText();

    char api[32] = "";
    char dll[32] = "";
    char fw[32] = "";
    ASSERT_EQ(RP1210_ReadDetailedVersion(id, api, dll, fw), 0);
    EXPECT_STREQ(api, "RP1210C, Ver 2.0");
    EXPECT_STREQ(dll, "4.3.0.0");
    EXPECT_EQ(std::string(fw), "KELT " + library.substr(19, 11));

    unsigned char status[64];
    std::memset(status, 0xAA, sizeof status);
    ASSERT_EQ(RP1210_GetHardwareStatus(id, reinterpret_cast<char*>(status), 64, 0), 0);
    EXPECT_EQ(status[0], 0x05);
    EXPECT_EQ(status[1], 1);
    EXPECT_EQ(status[2], 0x01);  // one J1939 client, no traffic yet
    EXPECT_EQ(status[3], 1);
    EXPECT_EQ(status[10], 13800 >> 8);
    EXPECT_EQ(status[11], 13800 & 0xFF);
    EXPECT_EQ(status[63], 0);

    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 148);
    // No adapter is open any more.
    EXPECT_EQ(RP1210_ReadDetailedVersion(id, api, dll, fw), 129);
    EXPECT_STREQ(fw, "");

    for (const char* line : {"   Using default device info", "   Device Index = 1, Name = KELT", "   Client ID = 10",
                             "   J2534 Frimware: SIMFW 2.0", "No other Clients connected, Disconnect",
                             "No other protocols on device, Close device", "No more devices, Free DLL"})
        EXPECT_TRUE(Logged(line)) << line;
}

TEST_F(ConnectApiTest, DevicesComeFromTheIniFile) {
    RegisterKelt();
    Attach("[DeviceInformation1]\nDeviceID=12\nDeviceName=Bench KELT\nDeviceDescription=Velmora kelt, USB\n");
    EXPECT_EQ(Connect(1, "J1939"), 134);
    EXPECT_EQ(LastText(), "Invalid Device ID 1");
    ASSERT_EQ(Connect(12, "J1939"), 10) << LastText();
    // The last entry is always the default device 9, a KELT too.
    ASSERT_EQ(Connect(9, "J1708"), 11) << LastText();
    EXPECT_TRUE(Logged("   Found Device Bench KELT Type 1"));
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(11), 0);
}

TEST_F(ConnectApiTest, AModelWithoutRegistrationCannotLoadItsDriver) {
    Attach();
    EXPECT_EQ(Connect(1, "J1939"), 142);
    EXPECT_EQ(LastText(), "Could not load device driver: not registered: J2534 \"KELT\" by \"Velmora Systems Inc.\"");
    EXPECT_TRUE(Logged("    No J2534 DLLs found."));
    char description[80];
    ASSERT_EQ(RP1210_GetErrorMsg(142, description), 0);
    // The description is cut to the 80 bytes RP1210 gives it.
    EXPECT_EQ(
        std::string(description).rfind("Hardware not responding, Could not load device driver: not registered", 0), 0u)
        << description;
}

// A device of the INI file whose adapter's library is not registered: the
// refusal keeps its code and names the registration looked for, and the
// registrations that may have been meant for it.
TEST_F(ConnectApiTest, ARefusedDeviceNamesTheRegistrationsThatMayHaveBeenMeant) {
    // The package's case: the simulator's own device is served, a vendor's is not.
    registry.Register("sim", "QuarlexSim", "QUARLEX", QSIM_LIBRARY);
    const std::string kelt =
        "[DeviceInformation1]\nDeviceID=1\nDeviceName=KELT\nDeviceDescription=KELT adapter\n"
        "[DeviceInformation2]\nDeviceID=10\nDeviceName=QuarlexSim\nDeviceDescription=QuarlexSim\n";
    const std::string missing = "not registered: J2534 \"KELT\" by \"Velmora Systems Inc.\"";
    // A vendor that differs by a period is another registration.
    registry.Register("kelt", "KELT", "Velmora Systems Inc", QSIM_LIBRARY);
    Attach(kelt);
    EXPECT_EQ(Connect(1, "J1939"), 134);
    const std::string text = LastText();
    // What may explain it first: the registration meant, with its file or key.
    EXPECT_EQ(text.rfind("Invalid Device ID 1: ", 0), 0u) << text;
    EXPECT_NE(text.find("kelt"), std::string::npos) << text;
    EXPECT_NE(text.find(" has \"KELT\" by \"Velmora Systems Inc\"; " + missing), std::string::npos) << text;
    EXPECT_TRUE(Logged("   Device KELT (ID 1) not offered: " + text.substr(std::strlen("Invalid Device ID 1: "))));
#if !defined(_WIN32)
    // A file that cannot be parsed is named with its line and its fault.
    DriverProcessDetach();
    attached = false;
    const std::string file = std::string(std::getenv("HOME")) + "/.passthru/kelt.json";
    testenv::WriteFile(
        file, "{\n  \"NAME\": \"KELT\",\n  \"VENDOR\": \"Velmora Systems Inc.\"\n  \"FUNCTION_LIB\": \"x.so\"\n}\n");
    Attach(kelt);
    EXPECT_EQ(Connect(1, "J1939"), 134);
    EXPECT_EQ(LastText(),
              "Invalid Device ID 1: ~/.passthru/kelt.json: line 4: expected ',' or '}' after a member; " + missing);
#endif
    // The simulator's device is not disturbed by any of it.
    ASSERT_EQ(Connect(10, "J1939"), 10) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(ConnectApiTest, ALibraryWithoutIoctlDoesNotBind) {
    RegisterKelt(QSIM_BROKEN_LIBRARY);
    Attach();
    EXPECT_EQ(Connect(1, "J1939"), 142);
    EXPECT_EQ(LastText(), "Could not load device driver");
    EXPECT_TRUE(Logged("    DLL function GetProcAddress error."));
}

TEST_F(ConnectApiTest, ThePresenceProbeOfAFullLibraryRefusesAMissingAdapter) {
    RegisterKelt(QSIM_FULL_LIBRARY);
    Sim full;
    ASSERT_NO_FATAL_FAILURE(full.Load(QSIM_FULL_LIBRARY));
    full.SetNoAdapter(1);
    Attach();
    EXPECT_EQ(Connect(1, "J1939"), 142);
    EXPECT_EQ(LastText(), "No devices found (power on?)");
    full.SetNoAdapter(0);
    EXPECT_EQ(Connect(1, "J1939"), 10) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
    full.Unload();
}

TEST_F(ConnectApiTest, AnAdapterThatDoesNotOpenIsReportedWithItsStatus) {
    RegisterKelt();
    Attach();
    sim.FailNext("PassThruOpen", 2, ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(Connect(1, "J1939"), 142);
    EXPECT_EQ(LastText().rfind("Could not open device RTN=8: ", 0), 0u) << LastText();
    // One refused named open falls back to the default adapter.
    sim.FailNext("PassThruOpen", 1, ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(Connect(1, "J1939:Name=Bench"), 10) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(ConnectApiTest, ClientsShareAChannelOnlyWithMatchingParameters) {
    RegisterKelt();
    Attach();
    ASSERT_EQ(Connect(1, "J1939:Baud=250"), 10) << LastText();
    ASSERT_EQ(Connect(1, "J1939:Baud=250"), 11) << LastText();
    EXPECT_EQ(Connect(1, "J1939:Baud=500"), 457);
    EXPECT_TRUE(Logged("  <Error: 457: 'J1939 Baudrates not equal.' in RETURN_ERROR_Exp"));
    EXPECT_EQ(Connect(1, "CAN;IDSIZE=11"), 149);
    EXPECT_TRUE(Logged("  <Error: 149: 'CAN ID Size not equal.' in RETURN_ERROR_Exp"));
    ASSERT_EQ(Connect(1, "CAN:Baud=250"), 12) << LastText();
    ASSERT_EQ(Connect(1, "ISO9141"), 13) << LastText();
    EXPECT_EQ(Connect(1, "KWP2000"), 130);
    EXPECT_TRUE(Logged("'Serial connection exists.'"));

    unsigned char status[8] = {};
    ASSERT_EQ(RP1210_GetHardwareStatus(12, reinterpret_cast<char*>(status), 8, 0), 0);
    EXPECT_EQ(status[1], 4);
    EXPECT_EQ(status[3], 2);  // two J1939 clients
    EXPECT_EQ(status[7], 1);  // one CAN client

    for (int16_t id : {10, 11, 12, 13}) EXPECT_EQ(RP1210_ClientDisconnect(id), 0) << id;
    // With the library released, the next connect binds it again.
    EXPECT_EQ(Connect(1, "J1939"), 10) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(ConnectApiTest, ASecondKeltDeviceOpensBesideTheFirst) {
    RegisterKelt();
    Attach();
    ASSERT_EQ(Connect(1, "J1939"), 10) << LastText();
    ASSERT_EQ(Connect(9, "J1939"), 11) << LastText();
    unsigned char status[4] = {};
    ASSERT_EQ(RP1210_GetHardwareStatus(11, reinterpret_cast<char*>(status), 4, 0), 0);
    EXPECT_EQ(status[1], 1);  // the other device's client is not counted
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
    char api[32], dll[32], fw[32];
    EXPECT_EQ(RP1210_ReadDetailedVersion(11, api, dll, fw), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(11), 0);
}

TEST_F(ConnectApiTest, ANegativeReceiveBufferIsRefusedAndUndone) {
    RegisterKelt();
    Attach();
    EXPECT_EQ(Connect(1, "J1939", -1), 133);
    EXPECT_EQ(LastText().rfind("Error Connecting: ", 0), 0u) << LastText();
    EXPECT_TRUE(Logged("'Not enough memory for buffer'"));
    // Nothing stayed open: the detailed version finds no adapter.
    char api[32], dll[32], fw[32];
    EXPECT_EQ(RP1210_ReadDetailedVersion(10, api, dll, fw), 129);
}

}  // namespace
