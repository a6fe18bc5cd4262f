// ISO 15765 flow-control filters shared by the clients of one channel: a
// filter runs while any client of the channel holds it, whoever started it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "connection_fixture.h"
#include "driver/passthru/channel_filters.h"

namespace {

using conntest::ConnectionTest;
using conntest::LogCapture;
using Ids = std::vector<uint32_t>;

// An RP1210 flow-control record for normal 11-bit addressing: the incoming
// identifier, the flow-control identifier sent back, block size 0, STmin 0.
std::vector<uint8_t> Record(uint16_t incoming, uint16_t outgoing, uint8_t addressing = 0) {
    return {addressing,
            0x00,
            0x00,
            static_cast<uint8_t>(incoming >> 8),
            static_cast<uint8_t>(incoming),
            0x00,  // incoming id, ext
            0x00,
            0x00,
            static_cast<uint8_t>(outgoing >> 8),
            static_cast<uint8_t>(outgoing),
            0x00,   // outgoing id, ext
            0x00,   // block size
            0x00};  // STmin
}

class FlowFilterTest : public ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        ASSERT_EQ(Connect(1, "ISO15765"), 10);
        ASSERT_EQ(Connect(1, "ISO15765"), 11);
        ASSERT_EQ(Client(10).ConnectIndex, Client(11).ConnectIndex);
        channel_ = static_cast<uint32_t>(ConnectionOf(10).ChannelID);
        Fake().nextFilterId = 500;
        Fake().ClearCalls();
    }
    static int32_t Add(int16_t clientId, const std::vector<uint8_t>& record, int32_t* status = nullptr) {
        int32_t ignored = 0;
        return AddFlowControlFilter(clientId - kFirstClientId, record.data(), status != nullptr ? status : &ignored);
    }
    static int Held(int16_t clientId) { return FlowControlFiltersHeld(clientId - kFirstClientId); }
    // The FilterIDs stopped so far, in order.
    Ids Stopped() const {
        Ids ids;
        for (const fake::Call& call : Fake().CallsOf("PassThruStopMsgFilter")) {
            EXPECT_EQ(call.args[0], channel_);
            ids.push_back(call.args[1]);
        }
        return ids;
    }

    uint32_t channel_ = 0;
};

TEST_F(FlowFilterTest, ASecondClientAskingForTheSameFilterKeepsItWhenTheFirstLeaves) {
    int32_t status = -1;
    const int32_t first = Add(10, Record(0x7E8, 0x7E0), &status);
    EXPECT_EQ(status, STATUS_NOERROR);
    ASSERT_NE(first, -1);
    // The same identifiers: the running filter is shared, the library is not asked twice.
    status = -1;
    EXPECT_EQ(Add(11, Record(0x7E8, 0x7E0), &status), first);
    EXPECT_EQ(status, STATUS_NOERROR);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 1);
    // Block size and STmin are set for each request: they are the channel's.
    EXPECT_EQ(Fake().CountOf("PassThruIoctl"), 2);
    EXPECT_EQ(Held(10), 1);
    EXPECT_EQ(Held(11), 1);

    ASSERT_EQ(DisconnectClient(10), 0);
    EXPECT_EQ(Stopped(), Ids{});
    EXPECT_EQ(Held(11), 1);

    // The last holder's clear stops it.
    ReleaseFlowControlFilters(1);
    EXPECT_EQ(Stopped(), Ids{500});
    EXPECT_EQ(Held(11), 0);
}

TEST_F(FlowFilterTest, ALeavingClientsOwnFiltersStopAndTheOthersStay) {
    ASSERT_NE(Add(10, Record(0x7E8, 0x7E0)), -1);  // 500: client 10 only
    ASSERT_NE(Add(11, Record(0x7E9, 0x7E1)), -1);  // 501: client 11 only
    ASSERT_NE(Add(10, Record(0x7EA, 0x7E2)), -1);  // 502: both
    ASSERT_NE(Add(11, Record(0x7EA, 0x7E2)), -1);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 3);

    ASSERT_EQ(DisconnectClient(10), 0);
    EXPECT_EQ(Stopped(), Ids{500});
    EXPECT_EQ(Held(11), 2);

    // The channel goes with its last client, and its filters with it.
    Fake().ClearCalls();
    ASSERT_EQ(DisconnectClient(11), 0);
    EXPECT_EQ(Fake().CountOf("PassThruStopMsgFilter"), 0);
    EXPECT_EQ(Fake().CountOf("PassThruDisconnect"), 1);
}

TEST_F(FlowFilterTest, AClearReleasesOnlyTheClientsHoldAndLogsAFailedStop) {
    ASSERT_NE(Add(10, Record(0x7E8, 0x7E0)), -1);
    ASSERT_NE(Add(11, Record(0x7E8, 0x7E0)), -1);
    ASSERT_NE(Add(10, Record(0x7E9, 0x7E1)), -1);
    LogCapture log;
    Fake().FailNext("PassThruStopMsgFilter", ERR_INVALID_FILTER_ID);
    ReleaseFlowControlFilters(0);
    EXPECT_EQ(Stopped(), Ids{501});
    EXPECT_TRUE(log.Has("   Error stopping J2534 Flow filter " + std::to_string(ERR_INVALID_FILTER_ID)));
    EXPECT_EQ(Held(10), 0);
    EXPECT_EQ(Held(11), 1);
    // A second clear has nothing left to give up.
    ReleaseFlowControlFilters(0);
    EXPECT_EQ(Stopped(), Ids{501});
}

TEST_F(FlowFilterTest, FiltersAreTheSameWhenTheirJ2534MessagesAre) {
    // Addressing types 0 and 1 both give 4-byte messages: the same filter.
    const int32_t normal = Add(10, Record(0x7E8, 0x7E0, 0));
    EXPECT_EQ(Add(11, Record(0x7E8, 0x7E0, 1)), normal);
    // Extended addressing adds the extension byte: another filter.
    EXPECT_NE(Add(11, Record(0x7E8, 0x7E0, 2)), normal);
    // Another flow-control identifier for the same incoming one: another filter
    // (whether the library takes it is its own affair).
    EXPECT_NE(Add(11, Record(0x7E8, 0x7E4)), normal);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 3);
}

TEST_F(FlowFilterTest, AFailedStartKeepsNothingAndTheNextRequestTriesAgain) {
    LogCapture log;
    Fake().lastErrorText = "no room";
    Fake().FailNext("PassThruStartMsgFilter", ERR_NOT_UNIQUE);
    int32_t status = 0;
    EXPECT_EQ(Add(10, Record(0x7E8, 0x7E0), &status), -1);
    EXPECT_EQ(status, ERR_NOT_UNIQUE);
    EXPECT_TRUE(log.Has("   Error setting J2534 Flow Control filter 24, no room"));
    EXPECT_EQ(Held(10), 0);
    EXPECT_EQ(Fake().CountOf("PassThruIoctl"), 0);
    // Nothing was kept that a second client could join.
    EXPECT_NE(Add(11, Record(0x7E8, 0x7E0), &status), -1);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 2);
}

TEST_F(FlowFilterTest, AFullListRefusesWithoutAskingTheLibrary) {
    for (int i = 0; i < kChannelFlowFilters; ++i)
        ASSERT_EQ(Add(i % 2 == 0 ? 10 : 11, Record(static_cast<uint16_t>(0x100 + i), 0x600)), i);
    int32_t status = 0;
    EXPECT_EQ(Add(10, Record(0x200, 0x600), &status), -1);
    EXPECT_EQ(status, ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), kChannelFlowFilters);
    // One already running is still joined.
    EXPECT_EQ(Add(10, Record(0x101, 0x600)), 1);
    // A freed entry is taken again.
    ReleaseFlowControlFilters(0);
    EXPECT_EQ(Held(11), kChannelFlowFilters / 2);
    EXPECT_EQ(Add(11, Record(0x200, 0x600)), 0);
}

TEST_F(FlowFilterTest, ANewChannelInTheRecordStartsWithoutFilters) {
    ASSERT_NE(Add(10, Record(0x7E8, 0x7E0)), -1);
    ASSERT_EQ(DisconnectClient(10), 0);
    ASSERT_EQ(DisconnectClient(11), 0);
    ASSERT_EQ(Connect(1, "ISO15765"), 10);
    ASSERT_EQ(Client(10).ConnectIndex, 0);
    Fake().ClearCalls();
    // The filter of the closed channel is not joined: it is started anew.
    EXPECT_NE(Add(10, Record(0x7E8, 0x7E0)), -1);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 1);
}

// The shared list names a filter by its own in-use flag, so any id the
// library hands out serves, 0xFFFFFFFF included.
TEST_F(FlowFilterTest, AFilterIdOfAllOnesIsKeptAndStopped) {
    Fake().nextFilterId = 0xFFFFFFFFu;
    const int32_t entry = Add(10, Record(0x7E8, 0x7E0));
    EXPECT_GE(entry, 0);
    EXPECT_EQ(Add(11, Record(0x7E8, 0x7E0)), entry);
    ASSERT_EQ(DisconnectClient(11), 0);
    EXPECT_EQ(Stopped(), Ids{});
    ReleaseFlowControlFilters(0);
    EXPECT_EQ(Stopped(), Ids{0xFFFFFFFFu});
}

}  // namespace
