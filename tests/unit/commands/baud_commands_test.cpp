// The baud-rate commands: the channel's DATA_RATE changed on the adapter,
// refused while the channel is shared, and read back as text.
#include <cstring>

#include "command_fixture.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandBuffer;
using cmdtest::CommandTest;

class BaudCommandTest : public CommandTest {};

TEST_F(BaudCommandTest, TheRateOfTheChannelChangesOnTheAdapter) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(ConnectionOf(10).BaudRate, 250000u);
    Fake().ClearCalls();
    // The rate the channel has already: nothing to do.
    EXPECT_EQ(Command(RP1210_Set_J1939_Baud, 10, Bytes{0, 5}), 0);
    EXPECT_TRUE(Fake().Calls().empty());

    EXPECT_EQ(Command(RP1210_Set_J1939_Baud, 10, Bytes{0, 6}), 0);
    auto configs = IoctlsOf(SET_CONFIG);
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].args[0], static_cast<uint32_t>(ConnectionOf(10).ChannelID));
    ASSERT_EQ(configs[0].config.size(), 1u);
    EXPECT_EQ(configs[0].config[0].Parameter, static_cast<uint32_t>(DATA_RATE));
    EXPECT_EQ(configs[0].config[0].Value, 500000u);
    EXPECT_EQ(ConnectionOf(10).BaudRate, 500000u);
}

struct BaudFailure {
    const char* Protocol;
    int16_t Number;
    Bytes Content;
    int16_t Code;
};

TEST_F(BaudCommandTest, ARateTheAdapterRefusesKeepsTheOldOneWithTheProtocolsCode) {
    const BaudFailure cases[] = {
        {"J1939", RP1210_Set_J1939_Baud, {0, 7}, ERR_J1939_BAUD_SET_NONSTANDARD},
        {"ISO15765", RP1210_Set_ISO15765_Baud, {0, 4}, ERR_CAN_BAUD_SET_NONSTANDARD},
        {"CAN", RP1210_Set_CAN_Baud, {0, 6}, ERR_CAN_BAUD_SET_NONSTANDARD},
        {"J1708", RP1210_Set_J1708_Baud, {0, 1}, ERR_J1708_BAUD_SET_NONSTANDARD},
    };
    for (const BaudFailure& f : cases) {
        SetUp();
        ASSERT_EQ(Connect(1, f.Protocol), 10);
        const uint32_t before = ConnectionOf(10).BaudRate;
        Fake().lastErrorText = "rate not supported";
        Fake().FailNext("PassThruIoctl", ERR_INVALID_BAUDRATE);
        EXPECT_EQ(Command(f.Number, 10, f.Content), f.Code) << f.Protocol;
        EXPECT_EQ(LastErrorText(), "Error rate not supported");
        EXPECT_EQ(ConnectionOf(10).BaudRate, before);
        TearDown();
    }
}

TEST_F(BaudCommandTest, AChannelSharedWithAnotherClientKeepsItsRate) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1939"), 11);
    Fake().ClearCalls();
    EXPECT_EQ(Command(RP1210_Set_J1939_Baud, 10, Bytes{0, 6}), ERR_MULTIPLE_CLIENTS_CONNECTED);
    EXPECT_EQ(LastErrorText(), "More than 1 J1939 client");
    EXPECT_TRUE(Fake().Calls().empty());
    EXPECT_EQ(ConnectionOf(10).BaudRate, 250000u);
}

TEST_F(BaudCommandTest, TheRateIsReadIntoSeventeenBytesOfText) {
    ASSERT_EQ(Connect(1, "ISO15765"), 10);
    Fake().configValues[DATA_RATE] = 500000;
    CommandBuffer buffer(Bytes(17, 0xAA));
    EXPECT_EQ(Command(RP1210_Get_Protocol_Connection_Speed, 10, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Range(0, 16).data())), "         500000");
    EXPECT_EQ(buffer[15], 0);
    EXPECT_EQ(buffer[16], 0);
    EXPECT_EQ(ConnectionOf(10).BaudRate, 500000u);
    auto reads = IoctlsOf(GET_CONFIG);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].config[0].Parameter, static_cast<uint32_t>(DATA_RATE));
}

// Applications pass generous buffers to a read-back: any size from 17 on is
// taken, exactly the 17 bytes of the text are written, the rest is left.
TEST_F(BaudCommandTest, ALargerBufferGetsTheSameSeventeenBytesAndKeepsTheRest) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().configValues[DATA_RATE] = 250000;
    for (size_t size : {18u, 128u, 4096u}) {
        SCOPED_TRACE(size);
        CommandBuffer buffer(Bytes(size, 0xAA));
        EXPECT_EQ(Command(RP1210_Get_Protocol_Connection_Speed, 10, buffer), 0) << LastErrorText();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Range(0, 16).data())), "         250000");
        EXPECT_EQ(buffer[16], 0);
        EXPECT_EQ(buffer.Range(17, static_cast<int>(size) - 17), Bytes(size - 17, 0xAA));
    }
}

TEST_F(BaudCommandTest, AFailedReadGivesTheLibrarysText) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().lastErrorText = "channel gone";
    Fake().FailNext("PassThruIoctl", ERR_FAILED);
    CommandBuffer buffer(Bytes(17, 0xAA));
    EXPECT_EQ(Command(RP1210_Get_Protocol_Connection_Speed, 10, buffer), ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(LastErrorText(), "channel gone");
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0xAA);
    EXPECT_EQ(ConnectionOf(10).BaudRate, 250000u);
}

}  // namespace
