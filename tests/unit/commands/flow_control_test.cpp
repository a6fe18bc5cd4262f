// The ISO 15765 flow-control filter commands.
#include "command_fixture.h"
#include "driver/passthru/channel_filters.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandTest;

// One RP1210ISO15765FCFILTER record.
Bytes FlowRecord(uint8_t lowId) {
    return {0,                           // addressing: standard identifier, normal addressing
            0x00, 0x00, 0x07, lowId, 0,  // incoming identifier 0x7xx, extension byte
            0x00, 0x00, 0x07, 0xE0,  0,  // outgoing identifier 0x7E0, extension byte
            0,                           // block size
            0,                           // STmin
            0,    0};                    // two bytes the set-up does not read
}

Bytes Records(int count) {
    Bytes all;
    for (int i = 0; i < count; ++i) {
        Bytes one = FlowRecord(static_cast<uint8_t>(i));
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

class FlowControlTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_EQ(Connect(1, "ISO15765"), 10);
        Fake().ClearCalls();
    }
    static int Used() {
        int n = 0;
        for (int32_t id : Client(10).Commands.FlowFilterIDs) n += id != -1 ? 1 : 0;
        return n;
    }
};

TEST_F(FlowControlTest, EachRecordStartsAFilterAndAPartialRecordIsIgnored) {
    Bytes buffer = Records(2);
    buffer.resize(buffer.size() + 14, 0);
    EXPECT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 10, buffer), 0);
    auto starts = Fake().CallsOf("PassThruStartMsgFilter");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].args[1], static_cast<uint32_t>(FLOW_CONTROL_FILTER));
    EXPECT_EQ(fake::DataOf(starts[1].messages[1]), (Bytes{0x00, 0x00, 0x07, 0x01}));  // pattern
    // The client holds entries 0 and 1 of the channel's list.
    EXPECT_EQ(Client(10).Commands.FlowFilterIDs[0], 0);
    EXPECT_EQ(Client(10).Commands.FlowFilterIDs[1], 1);
    EXPECT_EQ(Used(), 2);
    EXPECT_EQ(FlowControlFiltersHeld(0), 2);
}

TEST_F(FlowControlTest, AFilterThatRunsAlreadyIsNoFailureButAnyOtherFailureIs) {
    Fake().FailNext("PassThruStartMsgFilter", ERR_NOT_UNIQUE);
    EXPECT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 10, Records(2)), 0);
    // The refused record leaves its entry free; the next record takes the next entry.
    EXPECT_EQ(Client(10).Commands.FlowFilterIDs[0], -1);
    EXPECT_EQ(Client(10).Commands.FlowFilterIDs[1], 0);
    EXPECT_EQ(Used(), 1);

    Fake().FailNext("PassThruStartMsgFilter", ERR_FAILED);
    Bytes two = FlowRecord(5);
    Bytes six = FlowRecord(6);
    two.insert(two.end(), six.begin(), six.end());
    EXPECT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 10, two), ERR_INVALID_COMMAND);
    EXPECT_EQ(LastErrorText(), "Error Setting Flow filter");
    // The filters set are kept.
    EXPECT_EQ(Used(), 2);
}

TEST_F(FlowControlTest, RecordsBeyondTheSixtyFourEntriesAreReported) {
    EXPECT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 10, Records(66)), ERR_MAX_FILTERS_EXCEEDED);
    EXPECT_EQ(LastErrorText(), "2 ISO15765 Flow Filters not set");
    EXPECT_EQ(Used(), 64);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 64);
}

TEST_F(FlowControlTest, ClearStopsEveryFilterOfTheClient) {
    ASSERT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 10, Records(3)), 0);
    Fake().ClearCalls();
    Fake().FailNext("PassThruStopMsgFilter", ERR_INVALID_FILTER_ID);
    conntest::LogCapture log;
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Clear_ISO15765_Flow_Control, 10), 0);
    auto stops = Fake().CallsOf("PassThruStopMsgFilter");
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].args[1], 500u);
    EXPECT_EQ(stops[2].args[1], 502u);
    EXPECT_TRUE(log.Has("   Error stopping J2534 Flow filter " + std::to_string(ERR_INVALID_FILTER_ID)));
    EXPECT_EQ(Used(), 0);
}

TEST_F(FlowControlTest, AFilterSharedWithAnotherClientRunsUntilItsLastHolderClears) {
    ASSERT_EQ(Connect(1, "ISO15765"), 11);
    ASSERT_EQ(Client(11).ConnectIndex, Client(10).ConnectIndex);
    ASSERT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 10, Records(1)), 0);
    ASSERT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 11, Records(1)), 0);
    // Asking again for a filter it holds changes nothing for the client.
    ASSERT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 11, Records(1)), 0);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 1);
    EXPECT_EQ(Client(11).Commands.FlowFilterIDs[0], 0);
    EXPECT_EQ(Client(11).Commands.FlowFilterIDs[1], -1);

    EXPECT_EQ(CommandWithoutBuffer(RP1210_Clear_ISO15765_Flow_Control, 10), 0);
    EXPECT_EQ(Fake().CountOf("PassThruStopMsgFilter"), 0);
    EXPECT_EQ(FlowControlFiltersHeld(1), 1);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Clear_ISO15765_Flow_Control, 11), 0);
    EXPECT_EQ(Fake().CountOf("PassThruStopMsgFilter"), 1);
}

}  // namespace
