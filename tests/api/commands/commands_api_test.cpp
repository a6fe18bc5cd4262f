// RP1210_SendCommand and RP1210_Ioctl as an application calls them, with
// QuarlexSim registered as the J2534 library of the adapter models: the
// channel's rate on the simulated adapter, the K-line initialisations, the
// periodic broadcasts on the bus.
#include "commands_api_fixture.h"

namespace {

using cmdapi::Bytes;
using cmdapi::CommandsApiTest;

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

// An application that passes a generous buffer to read the rate back gets
// the 17 bytes of the text, and the rest of its buffer as it was.
TEST_F(CommandsApiTest, TheRateIsReadIntoABufferOfAnySizeFrom17) {
    ASSERT_EQ(Connect(1, "J1939:Baud=500"), 10) << LastText();
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(RP1210_SendCommand(RP1210_Get_Protocol_Connection_Speed, 10, buffer, sizeof buffer), 0) << LastText();
    EXPECT_STREQ(buffer, "         500000");
    EXPECT_EQ(buffer[16], 0);
    EXPECT_EQ(std::string(buffer + 17, sizeof buffer - 17), std::string(sizeof buffer - 17, 'x'));
    EXPECT_EQ(RP1210_SendCommand(RP1210_Get_Protocol_Connection_Speed, 10, buffer, 16), ERR_INVALID_COMMAND);
    EXPECT_EQ(LastText(), "nBufferSize < 17");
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
    // Nothing reaches the application past the response and its checksum.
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
