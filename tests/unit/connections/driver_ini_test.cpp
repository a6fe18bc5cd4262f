// The device catalogue and window message names read from QUARLEX.INI, and
// the choice of adapter from a protocol string.
#include <gtest/gtest.h>

#include <string>

#include "connection_fixture.h"
#include "driver/connections/adapter_name.h"
#include "driver/connections/driver_ini.h"
#include "support/private_registry.h"

namespace {

using conntest::LogCapture;

const char kVelmora[] = "Velmora Systems Inc.";

class DriverIniTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetDeviceInfo(); }
    void TearDown() override { ResetDeviceInfo(); }

    static std::string Section(int number, const std::string& id, const std::string& name,
                               const std::string& description) {
        return "[DeviceInformation" + std::to_string(number) + "]\nDeviceID=" + id + "\nDeviceName=" + name +
               "\nDeviceDescription=" + description + "\n";
    }

    testenv::PrivateRegistry registry;
};

TEST_F(DriverIniTest, WithoutAFileTheNineDefaultDevicesAndMessageNamesApply) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    LogCapture log;
    ReadDriverIni();
    const char* names[] = {"KELT",       "MARN26k-xx", "Voxtra-MARN-xx",    "Voxtra-Plus-xx", "Quilloxx",
                           "LinkMatexx", "VOXTRA-Mxx", "Voxtra-Plus 2 #xx", "GU_KELT"};
    for (int i = 0; i < kBuiltInDevices; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DeviceInfo[i].DeviceID, i + 1);
        EXPECT_EQ(DeviceInfo[i].DeviceType, i + 1);
        EXPECT_STREQ(DeviceInfo[i].DeviceName, names[i]);
        // Only the KELT types have a registered library; the others keep an empty one.
        EXPECT_STREQ(DeviceInfo[i].FunctionLibrary, (i == 0 || i == 8) ? "/lib/kelt.so" : "");
    }
    // QuarlexSim's and QuarlexSerial's devices come only from the file.
    for (int i = kBuiltInDevices; i < kMaxDeviceInfo; ++i) EXPECT_EQ(DeviceInfo[i].DeviceID, -1) << i;
    EXPECT_EQ(RxMessageNumber(), plat::RegisterNamedMessage("VelmoraSys RP1210B RXMsg"));
    EXPECT_EQ(ErrorMessageNumber(), plat::RegisterNamedMessage("VelmoraSys RP1210B ErrorMsg"));
    EXPECT_NE(RxMessageNumber(), ErrorMessageNumber());
    EXPECT_TRUE(log.Has("   Using default device info"));
    EXPECT_TRUE(log.Has("INI file: " + registry.IniFile().string()));
    EXPECT_FALSE(DeviceInfoEmpty());
}

// Installed under another letter case, the file is still the driver's own,
// as on Windows.
TEST_F(DriverIniTest, TheFileIsFoundWhateverTheLetterCaseOfItsName) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    const testenv::fs::path file = testenv::fs::path(registry.WindowsDirectory()) / "quarlex.ini";
    testenv::WriteFile(file, "[VendorInformation]\nMessageString=Lower Case RX\n" + Section(1, "12", "AB", "KELT"));
    LogCapture log;
    ReadDriverIni();
    EXPECT_EQ(DeviceInfo[0].DeviceID, 12);
    EXPECT_EQ(RxMessageNumber(), plat::RegisterNamedMessage("Lower Case RX"));
    char found[512];
    ASSERT_GT(plat::FindFileIgnoringCase(registry.IniFile().string().c_str(), found, sizeof found), 0u);
    EXPECT_TRUE(log.Has(std::string("INI file: ") + found));
}

TEST_F(DriverIniTest, ASectionInTheFileReplacesTheDefaultsExceptTheLastDevice) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    registry.WriteIni("[VendorInformation]\nMessageString=Our RX Message\nErrorString=Our Error Message\n" +
                      Section(1, "12", "AB", "Velmora kelt adapter"));
    LogCapture log;
    ReadDriverIni();
    EXPECT_EQ(DeviceInfo[0].DeviceID, 12);
    EXPECT_EQ(DeviceInfo[0].DeviceType, 1);
    EXPECT_STREQ(DeviceInfo[0].DeviceName, "AB");
    EXPECT_STREQ(DeviceInfo[0].FunctionLibrary, "/lib/kelt.so");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(DeviceInfo[i].DeviceID, -1) << i;
    EXPECT_EQ(DeviceInfo[8].DeviceID, 9);
    EXPECT_EQ(DeviceInfo[8].DeviceType, 9);
    EXPECT_STREQ(DeviceInfo[8].DeviceName, "GU_KELT");
    EXPECT_EQ(FindDeviceInfo(1), nullptr);
    ASSERT_NE(FindDeviceInfo(12), nullptr);
    EXPECT_EQ(RxMessageNumber(), plat::RegisterNamedMessage("Our RX Message"));
    EXPECT_EQ(ErrorMessageNumber(), plat::RegisterNamedMessage("Our Error Message"));
    EXPECT_TRUE(log.Has("Found Message String"));
    EXPECT_TRUE(log.Has("Found Error String"));
    EXPECT_TRUE(log.Has("   Found Device AB Type 1"));
    EXPECT_TRUE(log.Has("   DLL Name /lib/kelt.so"));
    EXPECT_FALSE(log.Has("   Using default device info"));
}

TEST_F(DriverIniTest, SectionsThatDescribeNoUsableDeviceAreSkipped) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    registry.Register("quillo", "Quillo", "Orlin", "/lib/quillo.so");
    registry.WriteIni(Section(1, "20", "Unknown", "some other adapter") +              // no model
                      Section(2, "21", "Marn", "MARN 2.6 K") +                         // model without a library
                      Section(3, "0", "Zero", "KELT") +                                // id not above 0
                      Section(4, "23", "X", "KELT") +                                  // name too short
                      Section(5, "70000", "Huge", "KELT") +                            // id no short can carry
                      "[DeviceInformation6]\nDeviceID=25\nDeviceDescription=KELT\n" +  // no name
                      Section(7, "26", "Quillo adapter", "quillo 3") + Section(8, "26", "Second 26", "KELT"));
    ReadDriverIni();
    EXPECT_EQ(DeviceInfo[0].DeviceID, 26);
    EXPECT_EQ(DeviceInfo[0].DeviceType, 5);
    // Two sections with one id both enter the table; the first is used.
    EXPECT_EQ(DeviceInfo[1].DeviceID, 26);
    EXPECT_STREQ(FindDeviceInfo(26)->DeviceName, "Quillo adapter");
    for (int i = 2; i < 8; ++i) EXPECT_EQ(DeviceInfo[i].DeviceID, -1) << i;
    EXPECT_EQ(DeviceInfo[8].DeviceID, 9);
}

TEST_F(DriverIniTest, AFailingNinthSectionDoesNotEraseTheLastDefaultDevice) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    std::string ini;
    for (int n = 1; n <= 8; ++n) ini += Section(n, std::to_string(30 + n), "Kelt " + std::to_string(n), "KELT");
    ini += Section(9, "0", "Broken", "KELT");
    registry.WriteIni(ini);
    ReadDriverIni();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(DeviceInfo[i].DeviceID, 31 + i);
    EXPECT_EQ(DeviceInfo[8].DeviceID, 9);
    EXPECT_STREQ(DeviceInfo[8].DeviceName, "GU_KELT");
}

TEST_F(DriverIniTest, NineQualifyingSectionsTakeThePlaceOfTheLastDefaultDevice) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    std::string ini;
    for (int n = 1; n <= 9; ++n) ini += Section(n, std::to_string(40 + n), "Kelt " + std::to_string(n), "KELT");
    registry.WriteIni(ini);
    ReadDriverIni();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(DeviceInfo[i].DeviceID, 41 + i);
    EXPECT_EQ(FindDeviceInfo(9), nullptr);
}

TEST_F(DriverIniTest, ElevenQualifyingSectionsFillTheWholeTable) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    std::string ini;
    for (int n = 1; n <= kMaxDeviceInfo + 1; ++n)
        ini += Section(n, std::to_string(40 + n), "Kelt " + std::to_string(n), "KELT");
    registry.WriteIni(ini);
    ReadDriverIni();
    for (int i = 0; i < kMaxDeviceInfo; ++i) EXPECT_EQ(DeviceInfo[i].DeviceID, 41 + i);
    EXPECT_EQ(FindDeviceInfo(41 + kMaxDeviceInfo), nullptr);
}

// The simulator and a serial adapter are offered only by their own
// registrations: QuarlexSim registered as the KELT model serves the KELT
// device and never the simulator's, and the simulator's device is never
// served by a vendor's library.
TEST_F(DriverIniTest, TheSimulatorAndSerialAdaptersHaveDevicesOfTheirOwn) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/sim-as-kelt.so");
    registry.Register("sim", "QuarlexSim", "QUARLEX", "/lib/sim.so");
    registry.Register("serial", "QuarlexSerial", "QUARLEX", "/lib/serial.so");
    registry.WriteIni(Section(1, "1", "KELT", "Velmora Systems KELT adapter") +
                      Section(2, "10", "QuarlexSim", "QUARLEX virtual adapter QuarlexSim") +
                      Section(3, "11", "QuarlexSerial", "QUARLEX QuarlexSerial adapter on a serial port"));
    ReadDriverIni();
    ASSERT_NE(FindDeviceInfo(10), nullptr);
    EXPECT_EQ(FindDeviceInfo(10)->DeviceType, 10);
    EXPECT_STREQ(FindDeviceInfo(10)->FunctionLibrary, "/lib/sim.so");
    ASSERT_NE(FindDeviceInfo(11), nullptr);
    EXPECT_EQ(FindDeviceInfo(11)->DeviceType, 11);
    EXPECT_STREQ(FindDeviceInfo(11)->FunctionLibrary, "/lib/serial.so");
    EXPECT_STREQ(FindDeviceInfo(1)->FunctionLibrary, "/lib/sim-as-kelt.so");

    // A vendor that differs by a period is not the simulator's identity.
    ResetDeviceInfo();
    registry.Register("sim", "QuarlexSim", "QUARLEX.", "/lib/sim.so");
    ReadDriverIni();
    EXPECT_EQ(FindDeviceInfo(10), nullptr);
}

TEST_F(DriverIniTest, ATooLongWindowsDirectoryReadsNoFile) {
    registry.Register("kelt", "KELT", kVelmora, "/lib/kelt.so");
    std::string longDir = registry.WindowsDirectory() + "/" + std::string(120, 'd');
    testenv::fs::create_directories(longDir);
    testenv::WriteFile(testenv::fs::path(longDir) / "QUARLEX.INI", Section(1, "12", "AB", "KELT"));
    testenv::SetEnv("windir", longDir);
    ReadDriverIni();
    EXPECT_EQ(DeviceInfo[0].DeviceID, 1);
    EXPECT_EQ(FindDeviceInfo(12), nullptr);
    EXPECT_EQ(RxMessageNumber(), plat::RegisterNamedMessage("VelmoraSys RP1210B RXMsg"));
}

TEST(ModelRecognition, TheFirstTextFoundGivesTheType) {
    struct Case {
        const char* description;
        int16_t type;
    };
    const Case cases[] = {
        {"VELMORA VOXTRA-PLUS 2 USB", 8},
        {"VOXTRA-PLUS", 4},
        {"MARN, ALSO KELT", 3},
        {"KELT AND MARN,", 3},
        {"MARN 2.6 K", 2},
        {"MARN 2.6K", 0},
        {"THE KELT", 1},
        {"QUILLO 3", 5},
        {"LINK MATE", 6},
        {"VOXTRA-M WIRELESS", 7},
        {"VOXTRA-PLUS 2 AND KELT", 8},
        {"QUARLEX VIRTUAL ADAPTER QUARLEXSIM", 10},
        {"QUARLEXSERIAL ON /DEV/TTYACM0", 11},
        // A vendor's model named beside ours stays that model.
        {"KELT SERVED BY QUARLEXSIM", 1},
        {"QUARLEXSERIAL, MARN 2.6 K", 2},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RecognizeModel(c.description), c.type) << c.description;
}

TEST(AdapterName, ProtocolStringSelectsAddressNameOrSerialNumber) {
    struct Case {
        const char* protocol;
        const char* name;  // nullptr: none
    };
    const Case cases[] = {
        {"J1939:TCPIPaddress=10.1.2.3;BAUD=250", "10.1.2.3"},
        {"TCPIPaddress=10.1.2.3456", "10.1.2.345"},
        {"TCPIPaddress=192.168.100.200", "192.168.100.200"},
        {"TCPIPaddress=10.1", nullptr},
        {"TCPIPaddress=10..2.3", nullptr},
        {"TCPIPaddress=.1.2.3", nullptr},
        {"TCPIPaddress=10.1.2.", nullptr},
        {"TCPIPaddress=1.2.3.4.5", "1.2.3.4"},
        {"TCPIPaddress=10.1;Name=AB", nullptr},  // an invalid address still rules out the name
        {"tcpipaddress=10.1.2.3", nullptr},      // the keywords are case-sensitive
        {"J1939:Name=AB,BAUD=500", "AB"},
        {"Name=A", nullptr},
        {"Name=,BAUD=500", nullptr},
        {"CAN:SerialNumber=7", "7"},
        {"SerialNumber=12345,Channel=2", "12345"},
        {"SerialNumber=", nullptr},
        {"J1939:Baud=250", nullptr},
        // A value ends at either separator.
        {"J1939;Name=AB;Baud=500", "AB"},
        {"ISO15765;SerialNumber=A17;Channel=2", "A17"},
        {"Name=AB;", "AB"},
        {"Name=A;B", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        char out[kAdapterNameSize];
        const char* name = SelectAdapterName(c.protocol, out);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST(AdapterName, LongNamesAreCutTo79Characters) {
    std::string protocol = "Name=" + std::string(100, 'n');
    char out[kAdapterNameSize];
    ASSERT_NE(SelectAdapterName(protocol.c_str(), out), nullptr);
    EXPECT_EQ(std::string(out), std::string(79, 'n'));
}

}  // namespace
