// The receive-filter commands: records placed in the free entries, the
// overflow report, the filter type, pass all and discard all.
#include "command_fixture.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandBuffer;
using cmdtest::CommandTest;
using conntest::LogCapture;

int InUse(int16_t clientId) {
    int n = 0;
    for (const RxFilterEntry& entry : ClientData[clientId - kFirstClientId].Traffic.Filters) n += entry.InUse ? 1 : 0;
    return n;
}

class FilterCommandTest : public CommandTest {};

TEST_F(FilterCommandTest, SeventyJ1708FiltersPlaceSixtyFourAndReportTheSixOthers) {
    ASSERT_EQ(Connect(1, "J1708"), 10);
    Bytes mids;
    for (int i = 0; i < 70; ++i) mids.push_back(static_cast<uint8_t>(0x80 + i));
    LogCapture log;
    EXPECT_EQ(Command(RP1210_Set_Message_Filtering_For_J1708, 10, mids), ERR_MAX_FILTERS_EXCEEDED);
    EXPECT_EQ(LastErrorText(), "6 J1708 Filters not set");
    EXPECT_EQ(InUse(10), 64);
    EXPECT_EQ(Client(10).Traffic.Filters[63].Record[0], 0x80 + 63);
    // The placed records stay in force, and the client filters with them.
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, 2);
    EXPECT_TRUE(log.Has("   Filter 0: MID 0x80"));
    EXPECT_TRUE(log.Has("   Filter 63: MID 0xbf"));
    EXPECT_FALSE(log.Has("   Filter 64:"));
    // The channel's pass-all filter is started for the client's filtering.
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 1);

    // A full list refuses every further record.
    EXPECT_EQ(Command(RP1210_Set_Message_Filtering_For_J1708, 10, Bytes{0x01}), ERR_MAX_FILTERS_EXCEEDED);
    EXPECT_EQ(LastErrorText(), "1 J1708 Filters not set");
}

TEST_F(FilterCommandTest, J1939RecordsAreWholeSevenByteRecordsAddedToTheList) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    const Bytes two = {0x01, 0xF1, 0xFE, 0x00, 0, 0, 0,      // PGN 0xFEF1
                       0x09, 0x00, 0xEA, 0x00, 0, 0, 0x25};  // request PGN to 0x25
    LogCapture log;
    EXPECT_EQ(Command(RP1210_Set_Message_Filtering_For_J1939, 10, two), 0);
    EXPECT_EQ(InUse(10), 2);
    EXPECT_TRUE(log.Has("   Filter 1: Flags 0x9, PGNlsb 0x0, 0xea, PGNmsb 0x0, Priority 0x0, Source 0x0, Dest 0x25"));
    // 13 bytes: one record, the partial one ignored; the old records stay.
    Bytes thirteen(two.begin(), two.begin() + 13);
    EXPECT_EQ(Command(RP1210_Set_Message_Filtering_For_J1939, 10, thirteen), 0);
    EXPECT_EQ(InUse(10), 3);
    EXPECT_EQ(Client(10).Traffic.Filters[2].Record[1], 0xF1);
    EXPECT_EQ(Client(10).Traffic.Filters[2].Record[7], 0) << "nothing of the partial record is stored";
}

TEST_F(FilterCommandTest, TheFilterTypeCommandEmptiesTheListAndKeepsTheState) {
    ASSERT_EQ(Connect(1, "CAN"), 10);
    const Bytes record = {0, 0, 0, 0x07, 0xFF, 0, 0, 0x01, 0x23};
    ASSERT_EQ(Command(RP1210_Set_Message_Filtering_For_CAN, 10, record), 0);
    ASSERT_EQ(InUse(10), 1);
    EXPECT_EQ(Command(RP1210_Set_CAN_Filter_Type, 10, Bytes{1}), 0);
    EXPECT_EQ(InUse(10), 0);
    EXPECT_EQ(Client(10).Traffic.FilterType, 1);
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, 2);
}

TEST_F(FilterCommandTest, PassAllStartsTheChannelFilterOnceAndEmptiesTheList) {
    ASSERT_EQ(Connect(1, "J1708"), 10);
    ASSERT_EQ(Command(RP1210_Set_Message_Filtering_For_J1708, 10, Bytes{0x80}), 0);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 10), 0);
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, 1);
    EXPECT_EQ(InUse(10), 0);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 1);
    EXPECT_NE(ConnectionOf(10).PassAllFilterID, -1);
}

TEST_F(FilterCommandTest, DiscardAllStopsThePassAllFilterOnlyForTheChannelsOnlyClient) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1939"), 11);
    ASSERT_EQ(Client(10).ConnectIndex, Client(11).ConnectIndex);
    ASSERT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 10), 0);
    ASSERT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 11), 0);
    const int32_t passAll = ConnectionOf(10).PassAllFilterID;
    ASSERT_NE(passAll, -1);
    Fake().ClearCalls();

    // Client 11 still passes everything through the channel's filter.
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Discard, 10), 0);
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, 0);
    EXPECT_EQ(Fake().CountOf("PassThruStopMsgFilter"), 0);
    EXPECT_EQ(ConnectionOf(10).PassAllFilterID, passAll);

    ASSERT_EQ(DisconnectClient(11), 0);
    Fake().ClearCalls();
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Discard, 10), 0);
    ASSERT_EQ(Fake().CountOf("PassThruStopMsgFilter"), 1);
    EXPECT_EQ(Fake().CallsOf("PassThruStopMsgFilter")[0].args[1], static_cast<uint32_t>(passAll));
    EXPECT_EQ(ConnectionOf(10).PassAllFilterID, -1);
}

TEST_F(FilterCommandTest, APassAllFilterTheAdapterRefusesFailsTheCommandAndChangesNothing) {
    ASSERT_EQ(Connect(1, "J1708"), 10);
    Fake().lastErrorText = "no filter slot left";
    Fake().FailNext("PassThruStartMsgFilter", ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(Command(RP1210_Set_Message_Filtering_For_J1708, 10, Bytes{0x80}), ERR_HARDWARE_NOT_RESPONDING);
    EXPECT_EQ(LastErrorText(), "Error setting J2534 Pass All filter 12, no filter slot left");
    EXPECT_EQ(InUse(10), 0);
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, 0);
    EXPECT_EQ(ConnectionOf(10).PassAllFilterID, -1);

    Fake().FailNext("PassThruStartMsgFilter", ERR_FAILED);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 10), ERR_HARDWARE_NOT_RESPONDING);
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, 0);

    // The next attempt starts the filter.
    EXPECT_EQ(Command(RP1210_Set_Message_Filtering_For_J1708, 10, Bytes{0x80}), 0);
    EXPECT_EQ(InUse(10), 1);
    EXPECT_NE(ConnectionOf(10).PassAllFilterID, -1);
}

TEST_F(FilterCommandTest, APassAllFilterThatCouldNotBeStoppedIsKeptUnlessTheAdapterNoLongerKnowsIt) {
    ASSERT_EQ(Connect(1, "CAN"), 10);
    ASSERT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 10), 0);
    const int32_t passAll = ConnectionOf(10).PassAllFilterID;
    ASSERT_NE(passAll, -1);

    LogCapture log;
    Fake().FailNext("PassThruStopMsgFilter", ERR_FAILED);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Discard, 10), 0);
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, 0);
    EXPECT_TRUE(log.Has("   Error stopping J2534 Pass All filter 7"));
    // Still running: the next pass uses it instead of starting another.
    EXPECT_EQ(ConnectionOf(10).PassAllFilterID, passAll);
    Fake().ClearCalls();
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 10), 0);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 0);

    Fake().FailNext("PassThruStopMsgFilter", ERR_INVALID_FILTER_ID);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Discard, 10), 0);
    EXPECT_EQ(ConnectionOf(10).PassAllFilterID, -1);
}

}  // namespace
