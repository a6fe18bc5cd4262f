// The broadcast list's entries as J2534 periodic messages: add, view,
// remove, destroy and list on the adapter, the 16 entries, and the echo
// record of the client's transmissions left alone.
#include <cstring>

#include "command_fixture.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandBuffer;
using cmdtest::CommandTest;
using conntest::LogCapture;

constexpr uint8_t kAdd = 1, kView = 2, kDestroy = 3, kRemove = 4, kList = 5;

Bytes AddRequest(uint16_t interval, const Bytes& message) {
    Bytes b = {kAdd,
               0x77,
               static_cast<uint8_t>(interval & 0xFF),
               static_cast<uint8_t>(interval >> 8),
               static_cast<uint8_t>(message.size()),
               0};
    b.insert(b.end(), message.begin(), message.end());
    return b;
}

// PGN 0xFEF1 (bytes F1 FE 00), priority 6, source 0x25, destination global,
// then the data.
const Bytes kJ1939Message = {0xF1, 0xFE, 0x00, 0x06, 0x25, 0xFF, 0x11, 0x22};

class PeriodicTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_EQ(Connect(1, "J1939"), 10);
        Fake().ClearCalls();
    }
    static int Broadcast(const Bytes& bytes, int16_t number = RP1210_Set_Broadcast_For_J1939) {
        CommandBuffer buffer(bytes);
        EXPECT_EQ(Command(number, 10, buffer), 0) << LastErrorText();
        return buffer[1];
    }
};

TEST_F(PeriodicTest, EachAddStartsOnePeriodicMessageOfTheConvertedFrame) {
    LogCapture log;
    EXPECT_EQ(Broadcast(AddRequest(100, kJ1939Message)), 0);
    EXPECT_EQ(Broadcast(AddRequest(5, kJ1939Message)), 1);
    EXPECT_EQ(Broadcast(Bytes{kList, 0}), 2);
    EXPECT_TRUE(log.Has("   Add Broadcast result 1"));
    EXPECT_TRUE(log.Has("   List Broadcast result 2"));

    auto starts = Fake().CallsOf("PassThruStartPeriodicMsg");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].args[0], static_cast<uint32_t>(ConnectionOf(10).ChannelID));
    EXPECT_EQ(starts[0].args[1], 100u);
    EXPECT_EQ(starts[1].args[1], 5u);
    const PASSTHRU_MSG& msg = starts[0].messages[0];
    EXPECT_EQ(msg.ProtocolID, static_cast<uint32_t>(CAN));
    EXPECT_NE(msg.TxFlags & CAN_29BIT_ID, 0u);
    EXPECT_EQ(fake::DataOf(msg), (Bytes{0x18,  // priority 6, data page 0
                                        0xFE,  // PDU format
                                        0xF1,  // group extension
                                        0x25,  // source address
                                        0x11, 0x22}));
    EXPECT_EQ(Client(10).Commands.BroadcastList[0].MsgID, 900);
    EXPECT_EQ(Client(10).Commands.BroadcastList[1].MsgID, 901);
}

TEST_F(PeriodicTest, ViewGivesBackTheStoredRequest) {
    ASSERT_EQ(Broadcast(AddRequest(250, kJ1939Message)), 0);
    Bytes view(22, 0xAA);
    view[0] = kView;
    view[2] = 0;
    CommandBuffer buffer(view);
    ASSERT_EQ(Command(RP1210_Set_Broadcast_For_J1939, 10, buffer), 0);
    EXPECT_EQ(buffer[1], 0);
    Bytes expected = {250, 0, 8, 0};  // interval, length
    expected.insert(expected.end(), kJ1939Message.begin(), kJ1939Message.end());
    expected.resize(20, 0);
    EXPECT_EQ(buffer.Range(2, 20), expected);
}

TEST_F(PeriodicTest, TheSeventeenthAddFindsNoEntry) {
    for (int i = 0; i < kMaxBroadcasts; ++i) ASSERT_EQ(Broadcast(AddRequest(100, kJ1939Message)), i);
    EXPECT_EQ(Broadcast(AddRequest(100, kJ1939Message)), 0xFF);
    EXPECT_EQ(Fake().CountOf("PassThruStartPeriodicMsg"), kMaxBroadcasts);
    EXPECT_EQ(Broadcast(Bytes{kList, 0}), 16);
}

TEST_F(PeriodicTest, RemoveAndDestroyStopTheMessagesOnTheAdapter) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Broadcast(AddRequest(100, kJ1939Message)), i);
    EXPECT_EQ(Broadcast(Bytes{kRemove, 0, 1}), 0);
    ASSERT_EQ(Fake().CountOf("PassThruStopPeriodicMsg"), 1);
    EXPECT_EQ(Fake().CallsOf("PassThruStopPeriodicMsg")[0].args[1], 901u);
    EXPECT_EQ(Broadcast(Bytes{kRemove, 0, 1}), 1) << "free now";
    // The freed entry is the next one taken.
    EXPECT_EQ(Broadcast(AddRequest(100, kJ1939Message)), 1);

    // A stop the adapter refuses still frees the entry, and says so.
    Fake().FailNext("PassThruStopPeriodicMsg", ERR_INVALID_MSG_ID);
    EXPECT_EQ(Broadcast(Bytes{kRemove, 0, 2}), 1);
    EXPECT_EQ(Client(10).Commands.BroadcastList[2].MsgID, -1);

    Fake().ClearCalls();
    EXPECT_EQ(Broadcast(Bytes{kDestroy, 0}), 2);
    EXPECT_EQ(Fake().CountOf("PassThruStopPeriodicMsg"), 2);
    EXPECT_EQ(Broadcast(Bytes{kList, 0}), 0);

    // Destroy counts the messages the adapter stopped; it frees every entry.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Broadcast(AddRequest(100, kJ1939Message)), i);
    Fake().FailNext("PassThruStopPeriodicMsg", ERR_INVALID_MSG_ID);
    EXPECT_EQ(Broadcast(Bytes{kDestroy, 0}), 2);
    EXPECT_EQ(Broadcast(Bytes{kList, 0}), 0);
}

TEST_F(PeriodicTest, AMessageTheAdapterRefusesLeavesTheEntryFree) {
    Fake().lastErrorText = "too many periodic messages";
    Fake().FailNext("PassThruStartPeriodicMsg", ERR_EXCEEDED_LIMIT);
    LogCapture log;
    EXPECT_EQ(Broadcast(AddRequest(100, kJ1939Message)), 0xFF);
    EXPECT_TRUE(
        log.Has("  PTStartPeriod failed " + std::to_string(ERR_EXCEEDED_LIMIT) + ", too many periodic messages"));
    EXPECT_EQ(Broadcast(Bytes{kList, 0}), 0);
    EXPECT_EQ(Broadcast(AddRequest(100, kJ1939Message)), 0);
}

TEST_F(PeriodicTest, TheConversionLeavesTheEchoRecordOfAPendingSendAlone) {
    TrafficClientState& traffic = Client(10).Traffic;
    for (int i = 0; i < kLastTxMessageSize; ++i) traffic.LastTxMessage[i] = static_cast<uint8_t>(i * 7);
    traffic.ExpectedEchoLength = 42;
    traffic.TxDone = 0;
    Bytes before(traffic.LastTxMessage, traffic.LastTxMessage + kLastTxMessageSize);
    ASSERT_EQ(Broadcast(AddRequest(100, kJ1939Message)), 0);
    EXPECT_EQ(Bytes(traffic.LastTxMessage, traffic.LastTxMessage + kLastTxMessageSize), before);
    EXPECT_EQ(traffic.ExpectedEchoLength, 42);
    EXPECT_EQ(traffic.TxDone, 0);
}

TEST_F(CommandTest, AThirteenByteJ1708BroadcastNeedsRawMode) {
    ASSERT_EQ(Connect(1, "J1708"), 10);
    Bytes message(13, 0x01);
    message[1] = 0x80;  // MID
    CommandBuffer converted(AddRequest(100, message));
    ASSERT_EQ(Command(RP1210_Set_Broadcast_For_J1708, 10, converted), 0);
    EXPECT_EQ(converted[1], 0xFF);
    ASSERT_EQ(Command(RP1210_Set_J1708_Mode, 10, Bytes{0}), 0);
    CommandBuffer raw(AddRequest(100, message));
    ASSERT_EQ(Command(RP1210_Set_Broadcast_For_J1708, 10, raw), 0);
    EXPECT_EQ(raw[1], 0);
    auto starts = Fake().CallsOf("PassThruStartPeriodicMsg");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].messages[0].DataSize, 12u);  // MID and data, the application's checksum included
}

TEST_F(CommandTest, AnIso15765BroadcastIsOneSingleFrame) {
    ASSERT_EQ(Connect(1, "ISO15765"), 10);
    // Type 2: 11-bit identifier 0x7E0, extended address 0x33, six data bytes.
    const Bytes message = {2, 0, 0, 7, 0xE0, 0x33, 1, 2, 3, 4, 5, 6};
    CommandBuffer buffer(AddRequest(100, message));
    ASSERT_EQ(Command(RP1210_Set_Broadcast_For_ISO15765, 10, buffer), 0);
    EXPECT_EQ(buffer[1], 0);
    auto starts = Fake().CallsOf("PassThruStartPeriodicMsg");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(fake::DataOf(starts[0].messages[0]), (Bytes{0, 0, 7, 0xE0, 0x33, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
