// The example driver INI file config/QUARLEX.INI, installed in a private
// Windows directory and read through the driver's own INI path: the driver must
// find every device the file lists for applications, with the model the
// description names, and the window message names the file gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/connections/device_info.h"
#include "driver/connections/driver_ini.h"
#include "driver/connections/protocol_string.h"
#include "driver/passthru/passthru_binding.h"
#include "example_ini.h"
#include "platform/platform.h"
#include "support/test_env.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

struct ExpectedDevice {
    int16_t DeviceID;
    int16_t DeviceType;
    const char* DeviceName;
};

// The devices of the example file in file order. Device 9 is described as the
// KELT model, so it is type 1, which behaves as the built-in type 9 does.
// Devices 10 and 11 are QuarlexSim's and QuarlexSerial's own.
const ExpectedDevice kExpected[kMaxDeviceInfo] = {
    {1, 1, "KELT"},     {2, 2, "MARN26k-xx"},   {3, 3, "Voxtra-MARN-xx"},  {4, 4, "Voxtra-Plus-xx"},
    {5, 5, "Quilloxx"}, {6, 6, "LinkMatexx"},   {7, 7, "VOXTRA-Mxx"},      {8, 8, "Voxtra-Plus 2 #xx"},
    {9, 1, "GU_KELT"},  {10, 10, "QuarlexSim"}, {11, 11, "QuarlexSerial"},
};

// The distinct J2534 identities of the adapter models.
struct Identity {
    const char* Name;
    const char* Vendor;
};
const Identity kIdentities[] = {
    {"KELT", "Velmora Systems Inc."},
    {"MARN", "Velmora Systems Inc."},
    {"Voxtra PLUS", "Velmora Systems Inc."},
    {"Quillo", "Orlin"},
    {"LinkMate", "Tessary Inc."},
    {"Voxtra-M", "Velmora Systems Inc."},
    {"Voxtra-Plus 2", "Velmora Systems Inc."},
    {"QuarlexSim", "QUARLEX"},
    {"QuarlexSerial", "QUARLEX"},
};

std::string SavedEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

#if defined(_WIN32)
constexpr char kRegistrations[] = "Software\\PassThruSupport.04.04";

// Registers a J2534 library for every model in the registry (the test's own
// keys, removed again at the end).
class ModelRegistrations {
  public:
    explicit ModelRegistrations(const testenv::fs::path&) {
        for (size_t i = 0; i < std::size(kIdentities); ++i) Register(i);
    }
    ~ModelRegistrations() {
        for (const std::string& key : keys_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    }

  private:
    void Register(size_t i) {
        std::string key = std::string(kRegistrations) + "\\QuarlexIniTest" + std::to_string(i);
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        keys_.push_back(key);
        std::string library = "C:\\quarlex-ini-test\\model" + std::to_string(i) + ".dll";
        SetValue(handle, "Name", kIdentities[i].Name);
        SetValue(handle, "Vendor", kIdentities[i].Vendor);
        SetValue(handle, "FunctionLibrary", library.c_str());
        RegCloseKey(handle);
    }
    static void SetValue(HKEY key, const char* name, const char* value) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(std::strlen(value) + 1));
    }
    std::vector<std::string> keys_;
};
#else
// Registers a J2534 library for every model in the private home's ~/.passthru/.
class ModelRegistrations {
  public:
    explicit ModelRegistrations(const testenv::fs::path& home) {
        testenv::fs::path dir = home / ".passthru";
        testenv::fs::create_directories(dir);
        for (size_t i = 0; i < std::size(kIdentities); ++i) {
            testenv::WriteFile(dir / ("model" + std::to_string(i) + ".json"),
                               std::string("{\"NAME\": \"") + kIdentities[i].Name + "\", \"VENDOR\": \"" +
                                   kIdentities[i].Vendor + "\", \"FUNCTION_LIB\": \"/opt/quarlex-ini-test/model" +
                                   std::to_string(i) + ".so\"}");
        }
    }
};
#endif

class ExampleIniTest : public testing::Test {
  protected:
    void SetUp() override {
        testenv::SetEnv("windir", dir_.string());
        testenv::SetEnv("HOME", dir_.string());
        testenv::WriteFile(dir_ / "QUARLEX.INI", kExampleIniText);
        ResetDeviceInfo();
    }
    void TearDown() override {
        ResetDeviceInfo();
        RestoreEnv("windir", savedWindir_);
        RestoreEnv("HOME", savedHome_);
        std::error_code ignored;
        testenv::fs::remove_all(dir_, ignored);
    }
    static void RestoreEnv(const char* name, const std::string& value) {
        if (value.empty()) {
            testenv::UnsetEnv(name);
        } else {
            testenv::SetEnv(name, value);
        }
    }

    std::string Value(const char* section, const char* key) {
        char path[kIniPathSize];
        EXPECT_TRUE(DriverIniPath(path, sizeof path));
        char value[256] = "";
        plat::ReadProfileString(section, key, "", value, sizeof value, path);
        return value;
    }

    std::string savedWindir_ = SavedEnv("windir");
    std::string savedHome_ = SavedEnv("HOME");
    testenv::fs::path dir_ = testenv::MakeTempDir("example-ini");
};

TEST_F(ExampleIniTest, DriverFindsEveryDeviceInFileOrder) {
    ModelRegistrations registrations(dir_);
    ReadDriverIni();

    for (int i = 0; i < kMaxDeviceInfo; ++i) {
        SCOPED_TRACE(kExpected[i].DeviceName);
        const DeviceInfoEntry& entry = DeviceInfo[i];
        EXPECT_EQ(entry.DeviceID, kExpected[i].DeviceID);
        EXPECT_EQ(entry.DeviceType, kExpected[i].DeviceType);
        EXPECT_STREQ(entry.DeviceName, kExpected[i].DeviceName);
        char library[kFunctionLibrarySize];
        ASSERT_GT(FindFunctionLibrary(library, sizeof library, kExpected[i].DeviceType), 0u);
        EXPECT_STREQ(entry.FunctionLibrary, library);
    }
    EXPECT_EQ(RxMessageNumber(), plat::RegisterNamedMessage("VelmoraSys RP1210B RXMsg"));
    EXPECT_EQ(ErrorMessageNumber(), plat::RegisterNamedMessage("VelmoraSys RP1210B ErrorMsg"));
}

// What applications list (the Devices key and each device section) is what the
// driver offers under the same device id and name.
TEST_F(ExampleIniTest, ApplicationsAndDriverSeeTheSameDevices) {
    ModelRegistrations registrations(dir_);
    ReadDriverIni();

    std::string devices = Value("VendorInformation", "Devices");
    ASSERT_FALSE(devices.empty());
    int listed = 0;
    for (size_t start = 0; start < devices.size();) {
        size_t comma = devices.find(',', start);
        std::string number = devices.substr(start, comma - start);
        start = comma == std::string::npos ? devices.size() : comma + 1;
        std::string section = "DeviceInformation" + number;
        SCOPED_TRACE(section);
        int deviceId = std::atoi(Value(section.c_str(), "DeviceID").c_str());
        const DeviceInfoEntry* entry = FindDeviceInfo(static_cast<int16_t>(deviceId));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Value(section.c_str(), "DeviceName"), entry->DeviceName);
        ++listed;
    }
    EXPECT_EQ(listed, kMaxDeviceInfo);
}

// The vendor keys RP1210C applications read are all there.
TEST_F(ExampleIniTest, VendorInformationCarriesTheKeysApplicationsRead) {
    const char* keys[] = {"Name",
                          "Address1",
                          "Address2",
                          "City",
                          "State",
                          "Country",
                          "Postal",
                          "Telephone",
                          "Fax",
                          "VendorURL",
                          "Version",
                          "RP1210",
                          "TimeStampWeight",
                          "AutoDetectCapable",
                          "CANAutoBaud",
                          "Devices",
                          "Protocols",
                          "DebugLevel",
                          "DebugFile",
                          "DebugMode",
                          "DebugFileSize",
                          "NumberOfRTSCTSSessions",
                          "J1939FormatsSupported",
                          "J1708FormatsSupported",
                          "CANFormatsSupported",
                          "ISO15765FormatsSupported"};
    for (const char* key : keys) EXPECT_NE(Value("VendorInformation", key), "") << key;
    EXPECT_EQ(Value("VendorInformation", "RP1210"), "C");
    EXPECT_EQ(Value("VendorInformation", "TimeStampWeight"), "1");
}

// Every protocol the file lists is one the driver reads, with each speed the
// file offers; "Auto" is listed, and the driver takes it as the default rate.
TEST_F(ExampleIniTest, EveryListedProtocolAndSpeedIsAccepted) {
    std::string protocols = Value("VendorInformation", "Protocols");
    int listed = 0;
    for (size_t start = 0; start < protocols.size();) {
        size_t comma = protocols.find(',', start);
        std::string section = "ProtocolInformation" + protocols.substr(start, comma - start);
        start = comma == std::string::npos ? protocols.size() : comma + 1;
        SCOPED_TRACE(section);
        const std::string protocol = Value(section.c_str(), "ProtocolString");
        ProtocolSettings plain{};
        ASSERT_EQ(ReadProtocolText(protocol.c_str(), &plain), 0);
        const std::string speeds = Value(section.c_str(), "ProtocolSpeed");
        EXPECT_NE(("," + speeds + ",").find(",Auto,"), std::string::npos) << speeds;
        for (size_t at = 0; at < speeds.size();) {
            size_t next = speeds.find(',', at);
            const std::string speed = speeds.substr(at, next - at);
            at = next == std::string::npos ? speeds.size() : next + 1;
            ProtocolSettings withSpeed{};
            const std::string text = protocol + ":Baud=" + speed;
            ASSERT_EQ(ReadProtocolText(text.c_str(), &withSpeed), 0) << text;
            EXPECT_EQ(withSpeed.Kind, plain.Kind) << text;
            if (speed == "Auto") {
                EXPECT_EQ(withSpeed.BaudRate, plain.BaudRate) << text;
            }
        }
        ++listed;
    }
    EXPECT_EQ(listed, 12);
}

}  // namespace
