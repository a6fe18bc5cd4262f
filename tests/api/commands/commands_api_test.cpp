// RP1210_SendCommand and RP1210_Ioctl as an application calls them, with
// QuarlexSim registered as the J2534 library of the adapter models: the
// channel's rate on the simulated adapter, the K-line initialisations, the
// periodic broadcasts on the bus.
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
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kVelmora[] = "Velmora Systems Inc.";

// The control calls of the simulator that these tests use.
struct Sim {
    plat::Library library = nullptr;
    int32_t(PTAPI* Reset)() = nullptr;
    int32_t(PTAPI* TakeBusFrame)(uint32_t, QSIM_FRAME*, uint32_t) = nullptr;
    int32_t(PTAPI* ClearBusFrames)(uint32_t) = nullptr;
    int32_t(PTAPI* InjectFrame)(uint32_t, uint32_t, const unsigned char*, uint32_t, uint32_t) = nullptr;
    int32_t(PTAPI* AddIsoTpResponder)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;

    template <typename F>
    void Find(F& entry, const char* name) {
        entry = reinterpret_cast<F>(plat::FindLibrarySymbol(library, name));
        ASSERT_NE(entry, nullptr) << name;
    }
    void Load(const char* path) {
        library = plat::LoadSharedLibrary(path);
        ASSERT_NE(library, nullptr) << path;
        Find(Reset, "QSim_Reset");
        Find(TakeBusFrame, "QSim_TakeBusFrame");
        Find(ClearBusFrames, "QSim_ClearBusFrames");
        Find(InjectFrame, "QSim_InjectFrame");
        Find(AddIsoTpResponder, "QSim_AddIsoTpResponder");
        Reset();
    }
    void Unload() {
        if (library == nullptr) return;
        Reset();
        plat::FreeSharedLibrary(library);
        library = nullptr;
    }
};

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

TEST_F(CommandsApiTest, ABaudRateChangeMovesTheChannelOnTheAdapter) {
    ASSERT_EQ(Connect(1, "J1939:Baud=250"), 10) << LastText();
    EXPECT_EQ(ReadRate(10), "         250000");
    EXPECT_EQ(Command(RP1210_Set_J1939_Baud, 10, {0, 6}), 0) << LastText();
    EXPECT_EQ(ReadRate(10), "         500000");

    // A second client on the channel: the rate stays.
    ASSERT_EQ(Connect(1, "J1939:Baud=500"), 11) << LastText();
    EXPECT_EQ(Command(RP1210_Set_J1939_Baud, 10, {0, 5}), ERR_MULTIPLE_CLIENTS_CONNECTED);
    EXPECT_EQ(ReadRate(11), "         500000");
    EXPECT_EQ(RP1210_ClientDisconnect(11), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(CommandsApiTest, TheKLineNodeAnswersTheInitialisations) {
    ASSERT_EQ(Connect(1, "KWP2000"), 10) << LastText();

    unsigned char address = 0x33;
    unsigned char keys[2] = {0, 0};
    SBYTE_ARRAY in = {1, &address};
    SBYTE_ARRAY out = {2, keys};
    EXPECT_EQ(RP1210_Ioctl(10, RP1210_IOCTL_FIVE_BAUD_INIT, &in, &out), 0) << LastText();
    EXPECT_EQ(out.NumOfBytes, 2u);
    EXPECT_EQ(keys[0], 0x08);
    EXPECT_EQ(keys[1], 0x08);

    // StartCommunication with address bytes; the driver adds the checksum.
    unsigned char request[5] = {3, 0xC1, 0x33, 0xF1, 0x81};
    unsigned char response[32];
    std::memset(response, 0xAA, sizeof response);
    SBYTE_ARRAY fastIn = {5, request};
    SBYTE_ARRAY fastOut = {sizeof response, response};
    EXPECT_EQ(RP1210_Ioctl(10, RP1210_IOCTL_FAST_INIT, &fastIn, &fastOut), 0) << LastText();
    ASSERT_EQ(fastOut.NumOfBytes, 7u);
    EXPECT_EQ(Bytes(response, response + 7), (Bytes{3, 0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F}));
    // The response's checksum follows, outside the count.
    EXPECT_EQ(response[7], 0xC3);
    EXPECT_EQ(response[8], 0xAA);

    QSIM_FRAME frame{};
    ASSERT_EQ(sim.TakeBusFrame(QSIM_BUS_KLINE, &frame, 1000), 0);
    EXPECT_EQ(Bytes(frame.Data, frame.Data + frame.DataSize), (Bytes{0xC1, 0x33, 0xF1, 0x81, 0x66}));

    // An input the driver cannot send reaches neither the library nor the line.
    SBYTE_ARRAY tooShort = {1, request};
    EXPECT_EQ(RP1210_Ioctl(10, RP1210_IOCTL_FAST_INIT, &tooShort, &fastOut), ERR_MESSAGE_TOO_LONG);
    EXPECT_EQ(LastText(), "pInput message size error 1");
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(CommandsApiTest, RefusedCommandsComeBackWithTheirTexts) {
    ASSERT_EQ(Connect(1, "J1939"), 10) << LastText();
    EXPECT_EQ(RP1210_SendCommand(1, 10, nullptr, 0), ERR_INVALID_COMMAND);
    EXPECT_EQ(LastText(), "Invalid Command 1");
    char description[256] = "";
    int subCode = 0;
    EXPECT_EQ(Command(RP1210_Get_Wireless_State, 10, {0}), ERR_COMMAND_NOT_SUPPORTED);
    EXPECT_EQ(RP1210_GetLastErrorMsg(ERR_COMMAND_NOT_SUPPORTED, &subCode, description, 10), 0);
    EXPECT_STREQ(description, "143: Get Wireless State not supported");
    EXPECT_TRUE(Logged("   Get Wireless State"));
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

}  // namespace
