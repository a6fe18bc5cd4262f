// The settings commands: block time-out, error text size, echo, raw mode,
// message receive, further connections; and Reset Device.
#include "command_fixture.h"
#include "driver/traffic/traffic.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandTest;
using conntest::LogCapture;

class ModeCommandTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_EQ(Connect(1, "J1939"), 10);
    }
};

struct TimeoutCase {
    uint8_t First;
    uint8_t Second;
    int32_t Expected;  // ms
};

TEST_F(ModeCommandTest, BlockTimeoutIsTheProductOfItsBytesOrTheDefault) {
    const TimeoutCase cases[] = {{100, 50, 5000}, {0, 50, 10000}, {50, 0, 10000}, {200, 2, 400}, {255, 255, 65025}};
    for (const TimeoutCase& t : cases) {
        Client(10).Settings.BlockTimeout = 1;
        LogCapture log;
        EXPECT_EQ(Command(RP1210_Set_BlockTimeout, 10, Bytes{t.First, t.Second}), 0);
        EXPECT_EQ(Client(10).Settings.BlockTimeout, t.Expected) << int(t.First) << " x " << int(t.Second);
        EXPECT_TRUE(log.Has("   Timeout = " + std::to_string(t.First * t.Second) + " ms"));
    }
}

struct ErrorSizeCase {
    Bytes Value;
    int32_t Expected;
    const char* Log;
};

TEST_F(ModeCommandTest, MaximumErrorMessageSizeIsKeptBetween81And256) {
    const ErrorSizeCase cases[] = {
        {{0x2C, 0x01}, 256, "   Maximum Error Message Size = 256"},  // 300
        {{0x50, 0x00}, 80, "   Error Buffer size unchanged (request < 80)"},
        {{0xC8, 0x00}, 200, "   Maximum Error Message Size = 200"},
        {{0x51, 0x00}, 81, "   Maximum Error Message Size = 81"},
        {{0x00, 0x01}, 256, "   Maximum Error Message Size = 256"},
    };
    for (const ErrorSizeCase& c : cases) {
        PublishClientMaxErrorMessageSize(0, 80);
        LogCapture log;
        EXPECT_EQ(Command(RP1210_SetMaxErrorMsgSize, 10, c.Value), 0);
        EXPECT_EQ(Client(10).MaxErrorMessageSize, c.Expected);
        EXPECT_EQ(ClientMaxErrorMessageSizeShared(0), c.Expected);
        EXPECT_TRUE(log.Has(c.Log)) << c.Log;
    }
}

TEST_F(ModeCommandTest, EchoFollowsBitZeroOfItsByte) {
    EXPECT_EQ(Command(RP1210_Echo_Transmitted_Messages, 10, Bytes{3}), 0);
    EXPECT_EQ(Client(10).Settings.EchoTxMessages, 1);
    EXPECT_EQ(Command(RP1210_Echo_Transmitted_Messages, 10, Bytes{2}), 0);
    EXPECT_EQ(Client(10).Settings.EchoTxMessages, 0);
}

TEST_F(ModeCommandTest, MessageReceiveTurnsDeliveryOffAndOn) {
    EXPECT_EQ(Command(RP1210_Set_Message_Receive, 10, Bytes{0}), 0);
    EXPECT_EQ(Client(10).Settings.ReceiveEnabled, 0);
    EXPECT_EQ(Command(RP1210_Set_Message_Receive, 10, Bytes{1}), 0);
    EXPECT_EQ(Client(10).Settings.ReceiveEnabled, 1);
}

TEST_F(CommandTest, RawModeClearsBothChecksumFlagsAndAnyOtherByteSetsThem) {
    ASSERT_EQ(Connect(1, "KWP2000"), 10);
    LogCapture log;
    EXPECT_EQ(Command(RP1210_Set_ISO9141KWP2000_Mode, 10, Bytes{0}), 0);
    EXPECT_EQ(Client(10).Settings.ISO9141ChecksumByDriver, 0);
    EXPECT_EQ(Client(10).Settings.J1708ChecksumByDriver, 0);
    EXPECT_TRUE(log.Has("   Raw Mode Set"));
    EXPECT_TRUE(log.Has("   Client ISO9141 KWP2000"));
    EXPECT_EQ(Command(RP1210_Set_ISO9141KWP2000_Mode, 10, Bytes{7}), 0);
    EXPECT_EQ(Client(10).Settings.ISO9141ChecksumByDriver, 1);
    EXPECT_TRUE(log.Has("   Raw Mode Cleared"));
}

TEST_F(CommandTest, TheTransmitBufferIsClearedOnlyForAClientAloneOnItsChannel) {
    ASSERT_EQ(Connect(1, "J1708"), 10);
    ASSERT_EQ(Connect(1, "J1708"), 11);
    ASSERT_EQ(Client(10).ConnectIndex, Client(11).ConnectIndex);
    Fake().ClearCalls();
    // The channel's buffer holds client 11's frames: mode, echo and flush keep it.
    EXPECT_EQ(Command(RP1210_Set_J1708_Mode, 10, Bytes{0}), 0);
    EXPECT_EQ(Command(RP1210_Echo_Transmitted_Messages, 10, Bytes{1}), 0);
    EXPECT_EQ(Command(RP1210_Flush_Tx_Rx_Buffers, 10, Bytes{}), 0);
    EXPECT_TRUE(IoctlsOf(CLEAR_TX_BUFFER).empty());

    ASSERT_EQ(DisconnectClient(11), 0);
    Fake().ClearCalls();
    EXPECT_EQ(Command(RP1210_Set_J1708_Mode, 10, Bytes{1}), 0);
    EXPECT_EQ(Command(RP1210_Echo_Transmitted_Messages, 10, Bytes{0}), 0);
    EXPECT_EQ(Command(RP1210_Flush_Tx_Rx_Buffers, 10, Bytes{}), 0);
    auto clears = IoctlsOf(CLEAR_TX_BUFFER);
    ASSERT_EQ(clears.size(), 3u);
    EXPECT_EQ(clears[0].args[0], static_cast<uint32_t>(ConnectionOf(10).ChannelID));
}

TEST_F(CommandTest, MessageReceiveOffEmptiesTheQueueAndOnReplaysNothing) {
    // Delivery into the queues runs only while the driver is attached.
    DriverProcessAttach();
    SetUp();
    ASSERT_EQ(Connect(1, "J1708"), 10);
    ASSERT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 10), 0);
    PASSTHRU_MSG received = fake::MakeMessage(J1708_PS, 0, {0x80, 0x01, 0x7F});  // MID, data, checksum
    received.ExtraDataIndex = received.DataSize;
    Fake().pendingRx.push_back(received);
    PollConnection(Client(10).ConnectIndex);
    ASSERT_EQ(QueueCount(0), 1u);
    EXPECT_EQ(Command(RP1210_Set_Message_Receive, 10, Bytes{0}), 0);
    EXPECT_EQ(QueueCount(0), 0u);
    EXPECT_EQ(Command(RP1210_Set_Message_Receive, 10, Bytes{1}), 0);
    EXPECT_EQ(QueueCount(0), 0u);
    Fake().pendingRx.push_back(received);
    PollConnection(Client(10).ConnectIndex);
    EXPECT_EQ(QueueCount(0), 1u);
}

TEST_F(ModeCommandTest, FurtherConnectionsAreDisallowedOnlyForAClientAlone) {
    ASSERT_EQ(Connect(1, "J1939"), 11);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Disallow_Further_Connections, 10), ERR_MULTIPLE_CLIENTS_CONNECTED);
    EXPECT_EQ(LastErrorText(), "Multiple Clients are connected");
    EXPECT_EQ(Client(10).Settings.DisallowConnections, 0);
    ASSERT_EQ(DisconnectClient(11), 0);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Disallow_Further_Connections, 10), 0);
    EXPECT_EQ(Client(10).Settings.DisallowConnections, 1);
}

TEST_F(ModeCommandTest, ResetWithASecondClientOnTheDeviceDisconnectsNobody) {
    // Another protocol on the same device counts as well.
    ASSERT_EQ(Connect(1, "J1708"), 11);
    Fake().ClearCalls();
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Reset_Device, 10), ERR_MULTIPLE_CLIENTS_CONNECTED);
    EXPECT_EQ(LastErrorText(), "To many clients, 2");
    EXPECT_NE(Client(10).DeviceIndex, -1);
    EXPECT_NE(Client(11).DeviceIndex, -1);
    EXPECT_TRUE(Fake().Calls().empty());
}

TEST_F(ModeCommandTest, ResetOfTheOnlyClientDisconnectsIt) {
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Reset_Device, 10), 0);
    EXPECT_EQ(Client(10).DeviceIndex, -1);
    EXPECT_EQ(Fake().CountOf("PassThruDisconnect"), 1);
    EXPECT_EQ(Fake().CountOf("PassThruClose"), 1);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Reset_Device, 10), ERR_CLIENT_DISCONNECTED);
}

}  // namespace
