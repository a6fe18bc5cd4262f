// An RP1210 application on an SLCAN adapter behind a serial port: QUARLEX
// (QUARLEX.DLL under Wine, libQUARLEX.so natively) loaded as applications
// load it, with QuarlexSerial registered under its own J2534 identity with
// its port (COM5 under Wine, the pseudo-terminal's path natively) and its
// device 11 in QUARLEX.INI as config/QUARLEX.INI has it. The
// adapter is QuarlexSim's SLCAN bridge on a pseudo-terminal, run by
// run_with_sim_pty.sh in a native quarlex-sim with the virtual vehicle.
// The client connects by device id, claims an address, reads the vehicle's
// frames and sends it requests that it answers (an ISO 15765 client reads
// the OBD controller's multi-frame answer reassembled); with no port in the
// registration, the protocol string names it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "quarlex_j1939.h"
#include "quarlex_rp1210.h"
#include "support/private_registry.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int16_t kDevice = 11;
constexpr char kProtocolJ1939[] = "J1939:Baud=250";
constexpr char kProtocolCan[] = "CAN:Baud=250,IDSize=B";  // 11- and 29-bit identifiers
// ISO 15765 is 29-bit unless IDSize says otherwise; OBD is 11-bit.
constexpr char kProtocolIso15765[] = "ISO15765:Baud=250,IDSize=11";
constexpr uint8_t kToolAddress = 0xF9;  // a service tool
constexpr uint64_t kToolName = 0x8000'0B00'00E0'1234;
constexpr uint8_t kEngine = 0x00, kTransmission = 0x03;
constexpr uint32_t kPgnEec1 = 0x0F004;
constexpr uint32_t kPgnVehicleIdentification = 0x0FEEC;
constexpr char kVehicleVin[] = "1ZXTR47E9RL000417";  // the virtual vehicle's
constexpr uint8_t kBlockTillClaim = 0;
constexpr int kWaitMs = 20000;  // every wait is bounded; generous under Wine on a loaded machine
constexpr int16_t kLargestReceive = 1800;
constexpr size_t kTimeStampSize = 4;
// J1939 receive layout after the time stamp: PGN (3), how/priority, source,
// destination, data.
constexpr size_t kJ1939Header = 10;
// ISO 15765 receive layout: time stamp, indication (0 for a message), type,
// identifier (4), extension byte, data.
constexpr size_t kIso15765Indication = kTimeStampSize;
constexpr size_t kIso15765Identifier = kTimeStampSize + 2;
constexpr size_t kIso15765Header = kTimeStampSize + 7;
constexpr uint8_t kIso15765Message = 0;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Ini() {
    return "[VendorInformation]\n"
           "Name=QUARLEX\n"
           "DebugLevel=1\n"
           "Devices=11\n"
           "Protocols=1,2,3\n"
           "[DeviceInformation11]\n"
           "DeviceID=11\n"
           "DeviceDescription=QUARLEX QuarlexSerial, an SLCAN adapter on a serial port\n"
           "DeviceName=QuarlexSerial\n"
           "DeviceParams=J2534 QuarlexSerial by QUARLEX\n"
           "[ProtocolInformation1]\n"
           "ProtocolString=J1939\n"
           "ProtocolSpeed=250,500\n"
           "Devices=11\n"
           "[ProtocolInformation2]\n"
           "ProtocolString=CAN\n"
           "ProtocolSpeed=250,500\n"
           "Devices=11\n"
           "[ProtocolInformation3]\n"
           "ProtocolString=ISO15765\n"
           "ProtocolSpeed=250,500\n"
           "Devices=11\n";
}

uint32_t PgnOf(const Bytes& m) {
    return m[kTimeStampSize] | m[kTimeStampSize + 1] << 8 | uint32_t(m[kTimeStampSize + 2]) << 16;
}

class SerialAdapterApp : public ::testing::Test {
  protected:
    void SetUp() override {
        port = Environment("QUARLEX_SERIAL_TEST_PORT");
        ASSERT_FALSE(port.empty()) << "no port: run the program through run_with_sim_pty.sh";
    }
    // QuarlexSerial registered (with the port, or with none as the Debian
    // package ships it), the INI file, and the driver loaded.
    void Load(bool portInRegistration) {
        registry.Register("serial", "QuarlexSerial", "QUARLEX", QUARLEX_SERIAL_LIBRARY_PATH,
                          portInRegistration ? port : "");
        registry.WriteIni(Ini());
        driver = plat::LoadSharedLibrary(QUARLEX_LIBRARY_PATH);
        ASSERT_NE(driver, nullptr) << QUARLEX_LIBRARY_PATH;
        connect = Bind<fxRP1210_ClientConnect>("RP1210_ClientConnect");
        disconnect = Bind<fxRP1210_ClientDisconnect>("RP1210_ClientDisconnect");
        send = Bind<fxRP1210_SendMessage>("RP1210_SendMessage");
        read = Bind<fxRP1210_ReadMessage>("RP1210_ReadMessage");
        command = Bind<fxRP1210_SendCommand>("RP1210_SendCommand");
        lastError = Bind<fxRP1210_GetLastErrorMsg>("RP1210_GetLastErrorMsg");
        ASSERT_TRUE(connect && disconnect && send && read && command && lastError);
    }
    void TearDown() override {
        if (client >= 0) {
            EXPECT_EQ(disconnect(client), 0);
        }
        // Unloading detaches the driver: it closes the adapter and its port.
        if (driver != nullptr) plat::FreeSharedLibrary(driver);
    }

    template <typename F>
    F Bind(const char* name) {
        return reinterpret_cast<F>(plat::FindLibrarySymbol(driver, name));
    }
    std::string ErrorText(int16_t code) {
        if (lastError == nullptr) return std::to_string(code);
        char text[256] = {};
        int sub = 0;
        lastError(code, &sub, text, client);
        return std::to_string(code) + ": " + text;
    }
    void Connect(const std::string& protocol, bool portInRegistration = true) {
        ASSERT_NO_FATAL_FAILURE(Load(portInRegistration));
        int16_t id = connect(0, kDevice, protocol.c_str(), 0, 0, 0);
        // Client ids are 0 to 127; a larger answer is an error code.
        ASSERT_TRUE(id >= 0 && id < 128) << ErrorText(id);
        client = id;
        int16_t rc = Command(RP1210_Set_All_Filters_States_to_Pass, {});
        ASSERT_EQ(rc, 0) << ErrorText(rc);
    }
    int16_t Command(int16_t number, Bytes buffer) {
        char none = 0;
        char* bytes = buffer.empty() ? &none : reinterpret_cast<char*>(buffer.data());
        return command(number, client, bytes, int16_t(buffer.size()));
    }
    int16_t Send(Bytes message) {
        return send(client, reinterpret_cast<char*>(message.data()), int16_t(message.size()), 0, 0);
    }
    // The next message that `wanted` accepts within kWaitMs (polling reads).
    template <typename F>
    bool ReadUntil(F wanted, Bytes* message) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        char buffer[kLargestReceive];
        while (std::chrono::steady_clock::now() < end) {
            int16_t n = read(client, buffer, sizeof buffer, 0);
            if (n < 0) {
                ADD_FAILURE() << "RP1210_ReadMessage: " << ErrorText(int16_t(-n));
                return false;
            }
            if (n == 0) {
                plat::SleepMs(1);
                continue;
            }
            message->assign(buffer, buffer + n);
            if (wanted(*message)) return true;
        }
        return false;
    }
    bool ReadJ1939(uint32_t pgn, uint8_t source, Bytes* message) {
        return ReadUntil(
            [&](const Bytes& m) {
                return m.size() >= kJ1939Header && PgnOf(m) == pgn && m[kTimeStampSize + 4] == source;
            },
            message);
    }

    // A CAN client asks the OBD controller for the vehicle speed (service 01,
    // PID 0D, a single frame to 7E0) and reads its answer from 7E8.
    void AskTheObdController() {
        // type 0 (11-bit), identifier 7E0, length 2, service 01, PID 0D, padding
        int16_t rc = Send({0, 0x07, 0xE0, 0x02, 0x01, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00});
        ASSERT_EQ(rc, 0) << ErrorText(rc);
        Bytes m;
        ASSERT_TRUE(ReadUntil(
            [](const Bytes& f) {
                return f.size() >= kTimeStampSize + 3 && f[kTimeStampSize] == 0 && f[kTimeStampSize + 1] == 0x07 &&
                       f[kTimeStampSize + 2] == 0xE8;
            },
            &m))
            << "no answer from 7E8";
        ASSERT_GE(m.size(), kTimeStampSize + 3 + 4);
        // length 3, service 41 (the answer to 01), PID 0D, the speed
        EXPECT_EQ(Bytes(m.begin() + kTimeStampSize + 3, m.begin() + kTimeStampSize + 6), (Bytes{0x03, 0x41, 0x0D}));
    }

    std::string port;
    testenv::PrivateRegistry registry;
    plat::Library driver = nullptr;
    fxRP1210_ClientConnect connect = nullptr;
    fxRP1210_ClientDisconnect disconnect = nullptr;
    fxRP1210_SendMessage send = nullptr;
    fxRP1210_ReadMessage read = nullptr;
    fxRP1210_SendCommand command = nullptr;
    fxRP1210_GetLastErrorMsg lastError = nullptr;
    int16_t client = -1;
};

// Claims F9, hears the engine's EEC1, asks all for their address claims and
// the engine for the vehicle identification (answered by RTS/CTS to F9).
TEST_F(SerialAdapterApp, AJ1939ClientClaimsHearsTheVehicleAndIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolJ1939));
    Bytes protect = {kToolAddress};
    for (int i = 0; i < 8; ++i) protect.push_back(uint8_t(kToolName >> (8 * i)));
    protect.push_back(kBlockTillClaim);
    int16_t rc = Command(RP1210_Protect_J1939_Address, protect);
    ASSERT_EQ(rc, 0) << ErrorText(rc);

    Bytes m;
    ASSERT_TRUE(ReadJ1939(kPgnEec1, kEngine, &m)) << "no EEC1 of the engine";
    EXPECT_EQ(m.size(), kJ1939Header + 8);

    // Request (PGN EA00) to all for Address Claimed (EE00), from F9.
    rc = Send({0x00, 0xEA, 0x00, 6, kToolAddress, J1939_GLOBAL_ADDRESS, 0x00, 0xEE, 0x00});
    ASSERT_EQ(rc, 0) << ErrorText(rc);
    for (uint8_t node : {kEngine, kTransmission}) {
        ASSERT_TRUE(ReadJ1939(J1939_PGN_ADDRESS_CLAIMED, node, &m)) << "no Address Claimed of " << int(node);
        EXPECT_EQ(m.size(), kJ1939Header + 8);
    }

    // Request to the engine for the vehicle identification (FEEC).
    rc = Send({0x00, 0xEA, 0x00, 6, kToolAddress, kEngine, 0xEC, 0xFE, 0x00});
    ASSERT_EQ(rc, 0) << ErrorText(rc);
    ASSERT_TRUE(ReadJ1939(kPgnVehicleIdentification, kEngine, &m)) << "no vehicle identification";
    EXPECT_EQ(m[kTimeStampSize + 5], kToolAddress);
    EXPECT_EQ(std::string(m.begin() + kJ1939Header, m.end()), std::string(kVehicleVin) + "*");
}

TEST_F(SerialAdapterApp, ACanClientAsksTheObdControllerAndReadsItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolCan));
    AskTheObdController();
}

// An ISO 15765 client sets the flow control an OBD tester needs (the
// answers from 7E8, flow control to 7E0), asks the OBD controller for the
// VIN (service 09, PID 02) and reads its multi-frame answer reassembled.
TEST_F(SerialAdapterApp, AnIso15765ClientReadsTheObdControllersMultiFrameAnswer) {
    ASSERT_NO_FATAL_FAILURE(Connect(kProtocolIso15765));
    const Bytes flowControl = {0,                       // 11-bit identifiers, normal addressing
                               0x00, 0x00, 0x07, 0xE8,  // incoming: the OBD controller's answers
                               0,                       // incoming extension byte
                               0x00, 0x00, 0x07, 0xE0,  // outgoing: where flow control goes
                               0,                       // outgoing extension byte
                               0,                       // block size
                               0,                       // STmin
                               0,    0};
    int16_t rc = Command(RP1210_Set_ISO15765_Flow_Control, flowControl);
    ASSERT_EQ(rc, 0) << ErrorText(rc);

    // type 0 (11-bit, normal addressing), identifier 7E0, extension byte, service 09, PID 02
    rc = Send({0, 0x00, 0x00, 0x07, 0xE0, 0, 0x09, 0x02});
    ASSERT_EQ(rc, 0) << ErrorText(rc);
    // Indications (the request's transmission, the answer's first frame)
    // may come first; the answer is the message from 7E8.
    Bytes m;
    ASSERT_TRUE(ReadUntil(
        [](const Bytes& f) {
            return f.size() > kIso15765Header && f[kIso15765Indication] == kIso15765Message &&
                   Bytes(f.begin() + kIso15765Identifier, f.begin() + kIso15765Header - 1) ==
                       Bytes{0x00, 0x00, 0x07, 0xE8};
        },
        &m))
        << "no answer from 7E8";
    // service 49 (the answer to 09), PID 02, one data item, the VIN
    EXPECT_EQ(std::string(m.begin() + kIso15765Header, m.end()), std::string("\x49\x02\x01") + kVehicleVin);
    rc = Command(RP1210_Clear_ISO15765_Flow_Control, {});
    EXPECT_EQ(rc, 0) << ErrorText(rc);
}

// A registration without a port, as the Debian package ships it: the
// application names the port in the protocol string ("Name=").
TEST_F(SerialAdapterApp, TheProtocolStringNamesThePort) {
    ASSERT_NO_FATAL_FAILURE(Connect(std::string(kProtocolCan) + ",Name=" + port, false));
    AskTheObdController();
}

}  // namespace
