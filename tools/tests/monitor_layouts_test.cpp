// Every protocol the monitor takes, against what the driver delivers for it:
// the QUARLEX library over QuarlexSim, as the monitor loads them, a message of
// another node put on the protocol's bus, read with RP1210_ReadMessage and
// decoded in the layout the monitor picks for the protocol string.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_message.h"
#include "driver_library.h"
#include "j1587.h"
#include "platform/platform.h"
#include "protocol_kind.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"
#include "quarlex_sim.h"
#include "trace_serial.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int16_t kDevice = 1;  // the KELT model, served by QuarlexSim
constexpr auto kReadLimit = std::chrono::seconds(10);

class DriverLayouts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A private HOME naming QuarlexSim as the KELT adapter, and a Windows
        // directory without QUARLEX.INI: the driver's built-in devices.
        std::string dir = QUARLEX_LAYOUTS_DIR;
        std::string passthru = dir + "/home/.passthru";
        ASSERT_EQ(0, std::system(("rm -rf '" + dir + "' && mkdir -p '" + passthru + "' '" + dir + "/windir'").c_str()));
        std::FILE* f = std::fopen((passthru + "/kelt.json").c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fprintf(f, "{ \"NAME\": \"KELT\", \"VENDOR\": \"Velmora Systems Inc.\", \"FUNCTION_LIB\": \"%s\" }\n",
                     QUARLEX_SIM_LIBRARY);
        std::fclose(f);
        plat::SetEnvironmentText("HOME", (dir + "/home").c_str());
        plat::SetEnvironmentText("windir", (dir + "/windir").c_str());
        sim_ = plat::LoadSharedLibrary(QUARLEX_SIM_LIBRARY);
        ASSERT_NE(nullptr, sim_);
        inject_ = reinterpret_cast<QSIM_INJECTFRAME>(plat::FindLibrarySymbol(sim_, "QSim_InjectFrame"));
        ASSERT_NE(nullptr, inject_);
        std::string error;
        ASSERT_TRUE(LoadDriver(QUARLEX_DRIVER_LIBRARY, driver_, error)) << error;
    }
    // The driver stays loaded to the end of the process: its unloading is the
    // API tests' concern, not the layouts'.

    // Connects, lets every message pass, puts the line bytes (a CAN bus: the
    // identifier's 4 bytes first) on the bus and decodes the messages read.
    std::vector<BusMessage> Deliver(const std::string& protocol, uint32_t bus, uint32_t flags, const Bytes& line,
                                    size_t messages = 1, Bytes flowControl = {}) {
        std::vector<BusMessage> got;
        int16_t client = driver_.RP1210_ClientConnect(0, kDevice, protocol.c_str(), 0, 0, 0);
        EXPECT_GE(client, 0) << protocol;
        if (client < 0) return got;
        char none = 0;
        EXPECT_EQ(0, driver_.RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, client, &none, 0));
        if (!flowControl.empty())
            EXPECT_EQ(0, driver_.RP1210_SendCommand(RP1210_Set_ISO15765_Flow_Control, client,
                                                    reinterpret_cast<char*>(flowControl.data()),
                                                    int16_t(flowControl.size())));
        EXPECT_EQ(0, inject_(bus, flags, line.data(), uint32_t(line.size()), 0)) << protocol;
        RxLayout layout = RxLayoutOf(protocol);
        auto end = std::chrono::steady_clock::now() + kReadLimit;
        static uint8_t buffer[4200];
        while (got.size() < messages && std::chrono::steady_clock::now() < end) {
            int16_t n = driver_.RP1210_ReadMessage(client, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
            if (n == 0) plat::SleepMs(2);
            if (n <= 0) continue;
            BusMessage m;
            EXPECT_TRUE(DecodeRxMessage(layout, buffer, size_t(n), false, 1, &m)) << protocol << ": " << n;
            got.push_back(m);
        }
        driver_.RP1210_ClientDisconnect(client);
        EXPECT_EQ(messages, got.size()) << protocol;
        return got;
    }

    static Bytes DataOf(const BusMessage& m) { return Bytes(m.data, m.data + m.size); }

    static inline DriverLibrary driver_;
    static inline void* sim_ = nullptr;
    static inline QSIM_INJECTFRAME inject_ = nullptr;
};

TEST_F(DriverLayouts, J1939OnEitherPairIsPgnSourceDestinationAndData) {
    for (auto [protocol, bus] : {std::pair{"J1939:Baud=250", QSIM_BUS_CAN1},
                                 {"j1939:baud=250", QSIM_BUS_CAN1},
                                 {"J1939_2:Baud=250", QSIM_BUS_CAN2},
                                 {"J1939:Baud=250;Channel=2", QSIM_BUS_CAN2}}) {
        std::vector<BusMessage> got = Deliver(protocol, uint32_t(bus), CAN_29BIT_ID,
                                              {0x18, 0xFE, 0xF1, 0x17,  // priority 6, PGN FEF1, source 17
                                               1, 2, 3, 4, 5, 6, 7, 8});
        ASSERT_EQ(1u, got.size()) << protocol;
        EXPECT_EQ(RxLayout::J1939, got[0].layout) << protocol;
        EXPECT_EQ(0xFEF1u, got[0].pgn) << protocol;
        EXPECT_EQ(0x17, got[0].source);
        EXPECT_EQ(6, got[0].priority);
        EXPECT_EQ(0xFF, got[0].destination);
        EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}), DataOf(got[0]));
    }
}

TEST_F(DriverLayouts, CanIsIdentifierAndDataWhateverItsName) {
    struct Case {
        const char* protocol;
        uint32_t flags;
        uint32_t id;
        bool extended;
    } cases[] = {
        {"CAN:Baud=500,IDSize=11", 0, 0x123, false},
        {"CAN:Baud=500", CAN_29BIT_ID, 0x18DAF110, true},
        {"IESCAN", 0, 0x7E8, false},
        {"J2284:Baud=500", 0, 0x7E8, false},
    };
    for (const Case& c : cases) {
        Bytes line = {uint8_t(c.id >> 24), uint8_t(c.id >> 16), uint8_t(c.id >> 8), uint8_t(c.id), 0xAA, 0x55};
        std::vector<BusMessage> got = Deliver(c.protocol, QSIM_BUS_CAN1, c.flags, line);
        ASSERT_EQ(1u, got.size()) << c.protocol;
        EXPECT_EQ(RxLayout::Can, got[0].layout);
        EXPECT_EQ(c.id, got[0].canId) << c.protocol;
        EXPECT_EQ(c.extended, got[0].extended) << c.protocol;
        EXPECT_EQ((Bytes{0xAA, 0x55}), DataOf(got[0])) << c.protocol;
    }
}

TEST_F(DriverLayouts, Iso15765IsTheIdentifierAndTheMessageOnceAFlowControlFilterIsSet) {
    const Bytes flowControl = {1,                       // 29-bit identifiers, normal addressing
                               0x18, 0xDA, 0xF1, 0x10,  // incoming: the responder's identifier
                               0,                       // incoming extension byte
                               0x18, 0xDA, 0x10, 0xF1,  // outgoing: where flow control goes
                               0,                       // outgoing extension byte
                               0,                       // block size
                               0,                       // STmin
                               0,    0};
    std::vector<BusMessage> got = Deliver("ISO15765:Baud=500", QSIM_BUS_CAN1, CAN_29BIT_ID,
                                          {0x18, 0xDA, 0xF1, 0x10,  // identifier
                                           0x03, 0x62, 0xF1, 0x90,  // a single frame of 3 bytes
                                           0x55, 0x55, 0x55, 0x55},
                                          1, flowControl);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(RxLayout::Iso15765, got[0].layout);
    EXPECT_EQ(Iso15765Indication::Message, got[0].indication);
    EXPECT_TRUE(got[0].extended);
    EXPECT_EQ(0x18DAF110u, got[0].canId);
    EXPECT_EQ(-1, got[0].extendedAddress);
    EXPECT_EQ((Bytes{0x62, 0xF1, 0x90}), DataOf(got[0]));
}

TEST_F(DriverLayouts, J1708IsTheMidAndItsJ1587ParametersWithoutTheChecksum) {
    Bytes line = {0x80, 0x54, 0x19, 0xBE, 0xC0, 0x0A};  // MID 128; road speed 25, engine speed 0x0AC0
    uint8_t sum = 0;
    for (uint8_t b : line) sum = uint8_t(sum + b);
    line.push_back(uint8_t(-sum));  // the checksum, which the driver checks and drops
    std::vector<BusMessage> got = Deliver("J1708:Baud=9600", QSIM_BUS_J1708, 0, line);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(RxLayout::J1708, got[0].layout);
    EXPECT_EQ((Bytes{0x80, 0x54, 0x19, 0xBE, 0xC0, 0x0A}), DataOf(got[0]));
    EXPECT_EQ("   0.000000  MID 80  [5]  54 19 BE C0 0A  PID 54 road speed 20.1 km/h, PID BE engine speed 688.00 rpm\n",
              FormatTraceLine(got[0], got[0].timeUs));
}

// A J1850 message on the line: its bytes and the SAE J1850 CRC (polynomial
// 0x1D, start FF, inverted), which the adapter checks and drops.
Bytes WithJ1850Crc(Bytes b) {
    uint8_t crc = 0xFF;
    for (uint8_t v : b) {
        crc ^= v;
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x1D : crc << 1);
    }
    b.push_back(uint8_t(~crc));
    return b;
}

// A K-line message: its bytes and their 8-bit sum, which the driver checks and drops.
Bytes WithSum(Bytes b) {
    uint8_t sum = 0;
    for (uint8_t v : b) sum = uint8_t(sum + v);
    b.push_back(sum);
    return b;
}

TEST_F(DriverLayouts, TheSerialLinesAreTheirBytesFromTheHeaderOn) {
    struct Case {
        const char* protocol;
        uint32_t bus;
        Bytes line;
        Bytes data;
        uint8_t headerForm;
    } cases[] = {
        {"J1850_104K",
         QSIM_BUS_J1850VPW,
         WithJ1850Crc({0x68, 0x6A, 0xF1, 0x01, 0x0C}),
         {0x68, 0x6A, 0xF1, 0x01, 0x0C},
         0},
        {"J1850_416K",
         QSIM_BUS_J1850PWM,
         WithJ1850Crc({0x61, 0x6A, 0xF1, 0x01, 0x0D}),
         {0x61, 0x6A, 0xF1, 0x01, 0x0D},
         0},
        // The K line: the driver checks the checksum (the sum of the bytes before it) and drops it.
        {"ISO9141",
         QSIM_BUS_KLINE,
         WithSum({0x48, 0x6B, 0x11, 0x41, 0x0C, 0x1A, 0xF8}),
         {0x48, 0x6B, 0x11, 0x41, 0x0C, 0x1A, 0xF8},
         0},
        {"KWP2000", QSIM_BUS_KLINE, WithSum({0xC2, 0xF1, 0x33, 0x01, 0x0C}), {0xC2, 0xF1, 0x33, 0x01, 0x0C}, 3},
        {"ALDL", QSIM_BUS_UART, {0xF4, 0x56, 0x01}, {0xF4, 0x56, 0x01}, 0},
    };
    for (const Case& c : cases) {
        std::vector<BusMessage> got = Deliver(c.protocol, c.bus, 0, c.line);
        ASSERT_EQ(1u, got.size()) << c.protocol;
        EXPECT_EQ(RxLayoutOf(c.protocol), got[0].layout);
        EXPECT_EQ(c.data, DataOf(got[0])) << c.protocol;
        EXPECT_EQ(c.headerForm, got[0].headerForm) << c.protocol;
    }
}

TEST_F(DriverLayouts, Cec1IsTwoMessagesPerLineMessage) {
    Bytes line;
    for (uint8_t i = 0; i < 24; ++i) line.push_back(i);
    std::vector<BusMessage> got = Deliver("CEC1", QSIM_BUS_CEC1, 0, line, 2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ((Bytes{0xFE, 0xAC, 0xD1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), DataOf(got[0]));
    EXPECT_EQ((Bytes{0xFE, 0xAC, 0xD2, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}), DataOf(got[1]));
}

}  // namespace
