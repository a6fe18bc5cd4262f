// J2534 results translated into RP1210 codes, and the pass-all and
// flow-control filter set-ups of a client's channel.
#include <gtest/gtest.h>

#include <vector>

#include "connection_fixture.h"
#include "driver/passthru/channel_filters.h"
#include "driver/passthru/passthru_errors.h"
#include "driver/passthru/passthru_status.h"

namespace {

using conntest::ConnectionTest;
using conntest::LogCapture;
using fake::DataOf;

TEST(StatusWrappers, TranslateEachJ2534Result) {
    struct Case {
        int32_t status;
        int16_t connect;
        int16_t read;
    };
    const Case cases[] = {
        {STATUS_NOERROR, 0, 0},
        {ERR_INVALID_PROTOCOL_ID, 136, 142},
        {ERR_CHANNEL_IN_USE, 130, 142},
        {ERR_INVALID_DEVICE_ID, 134, 142},
        {ERR_TIMEOUT, 142, 0},
        {ERR_BUFFER_EMPTY, 142, 0},
        {ERR_BUFFER_OVERFLOW, 142, 139},
        {ERR_FAILED, 142, 142},
        {255, 142, 142},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ConnectStatus(c.status), c.connect);
        EXPECT_EQ(ReadStatus(c.status), c.read);
        EXPECT_TRUE(log.Has("PassThruConnect returned " + std::to_string(c.status)));
        EXPECT_TRUE(log.Has("PassThruReadMsgs returned " + std::to_string(c.status)));
    }
}

class IoctlStatusTest : public ConnectionTest {};

TEST_F(IoctlStatusTest, ExplainableFailuresRecordTheLibraryText) {
    Fake().Install();
    Fake().lastErrorText = "pin in use";
    LogCapture log;
    for (int32_t status : {1, 2, 4, 5, 7, 8, 10, 15, 26}) {
        SCOPED_TRACE(status);
        // Cleared in each round, so that the code and text left by the previous status cannot
        // satisfy the checks below.
        ClearLastError();
        EXPECT_EQ(IoctlStatus(status), 142);
        EXPECT_EQ(LastErrorCode(), 142);
        EXPECT_EQ(LastErrorText(), "pin in use");
        EXPECT_STREQ(PassThruErrorText(), "pin in use");
        EXPECT_TRUE(log.Has("PassThruIOCtrl returned " + std::to_string(status)));
    }
    // The library is asked for its text once per status, nine times in all. Reading the text back
    // through PassThruErrorText must not add a call.
    EXPECT_EQ(Fake().CountOf("PassThruGetLastError"), 9);
}

TEST_F(IoctlStatusTest, OtherFailuresAreNotRecordedAndSuccessIsZero) {
    Fake().Install();
    // These statuses return 142 like the recorded ones, so the return value alone does not tell a
    // caller whether a last error was stored.
    for (int32_t status : {3, 6, 9, 0x13, 255}) {
        SCOPED_TRACE(status);
        ClearLastError();
        EXPECT_EQ(IoctlStatus(status), 142);
        EXPECT_EQ(LastErrorCode(), 0);
    }
    EXPECT_EQ(IoctlStatus(STATUS_NOERROR), 0);
    EXPECT_EQ(Fake().CountOf("PassThruGetLastError"), 0);
}

class ChannelFilterTest : public ConnectionTest {
  protected:
    // Client 0 on connection 0 with the given channel.
    void SetChannel(uint32_t clientProtocol, uint32_t channelProtocol, uint32_t flags) {
        Fake().Install();
        ClientData[0].DeviceIndex = 0;
        ClientData[0].ConnectIndex = 0;
        ClientData[0].ProtocolID = clientProtocol;
        ConnectData[0].InUse = true;
        ConnectData[0].ChannelID = 42;
        ConnectData[0].ProtocolID = channelProtocol;
        ConnectData[0].ConnectFlags = flags;
        // Must be -1 before SetPassAllFilter runs: once the field holds the id of a started
        // filter, a further call starts nothing.
        ConnectData[0].PassAllFilterID = -1;
    }
};

TEST_F(ChannelFilterTest, PassAllFilterFitsTheChannelProtocol) {
    struct Case {
        uint32_t clientProtocol;
        uint32_t channelProtocol;
        uint32_t flags;
        uint32_t filterProtocol;
        uint32_t txFlags;
        uint32_t dataSize;
    };
    // Raw CAN filters are expected even where the client or channel is ISO15765, and CAN_PS for
    // ISO15765_PS. Of the connect flags just bit 0x100 reaches TxFlags: 0x900 gives 0x100, while
    // 0x800 and 0x1200 give 0. The last column is the filter length, 4 bytes for the CAN family, 1
    // for the serial protocols and 3 for J1850VPW and CEC1.
    const Case cases[] = {
        {CAN, CAN, 0x900, CAN, 0x100, 4},
        {CAN_PS, CAN_PS, 0, CAN_PS, 0, 4},
        {CAN, ISO15765, 0x100, CAN, 0x100, 4},
        {ISO15765, ISO15765, 0x800, CAN, 0, 4},
        {ISO15765_PS, ISO15765_PS, 0x100, CAN_PS, 0x100, 4},
        {J1708_PS, J1708_PS, 0x200, J1708_PS, 0, 1},
        {ISO9141_PS, ISO9141_PS, 0x1200, ISO9141_PS, 0, 1},
        {ISO14230_PS, ISO14230_PS, 0x1200, ISO14230_PS, 0, 1},
        {GM_UART_PS, GM_UART_PS, 0, GM_UART_PS, 0, 1},
        {J1850VPW, J1850VPW, 0, J1850VPW, 0, 3},
        {CEC1_PROTOCOL_ID, CEC1_PROTOCOL_ID, 0, CEC1_PROTOCOL_ID, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channelProtocol);
        // Reset comes before SetChannel, which installs the fake again; the count of 1 and the
        // index 0 below then refer to this row's call.
        Fake().Reset();
        SetChannel(c.clientProtocol, c.channelProtocol, c.flags);
        Fake().nextFilterId = 77;
        SetPassAllFilter(0);
        ASSERT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 1);
        const fake::Call call = Fake().CallsOf("PassThruStartMsgFilter")[0];
        EXPECT_EQ(call.args, (std::vector<uint32_t>{42, PASS_FILTER}));
        // A pass filter takes no flow-control message, which leaves two recorded messages, the
        // mask and the pattern.
        EXPECT_TRUE(call.flowControlNull);
        ASSERT_EQ(call.messages.size(), 2u);
        for (const PASSTHRU_MSG& msg : call.messages) {
            EXPECT_EQ(msg.ProtocolID, c.filterProtocol);
            EXPECT_EQ(msg.TxFlags, c.txFlags);
            // A mask of zeros clears every compared bit, and the result equals the zero pattern,
            // so any message of at least this length passes.
            EXPECT_EQ(DataOf(msg), std::vector<uint8_t>(c.dataSize, 0));
        }
        EXPECT_EQ(ConnectData[0].PassAllFilterID, 77);
    }
}

TEST_F(ChannelFilterTest, PassAllFilterIsStartedOnceAndAFailureLeavesNone) {
    SetChannel(CAN, ISO15765, 0x100);
    LogCapture log;
    // The queued failure hits the first call. The second call tries again and succeeds, the third
    // finds a filter in place, and so the library sees two starts for three calls.
    Fake().FailNext("PassThruStartMsgFilter", ERR_EXCEEDED_LIMIT);
    SetPassAllFilter(0);
    EXPECT_EQ(ConnectData[0].PassAllFilterID, -1);
    EXPECT_TRUE(log.Has("   Error setting J2534 Pass All filter 12"));
    SetPassAllFilter(0);
    EXPECT_NE(ConnectData[0].PassAllFilterID, -1);
    SetPassAllFilter(0);
    EXPECT_EQ(Fake().CountOf("PassThruStartMsgFilter"), 2);
}

// An RP1210 flow-control record: addressing type, incoming id and
// extension, outgoing id and extension, block size, STmin.
std::vector<uint8_t> FlowRecord(uint8_t addressing) {
    return {addressing, 0xFF, 0x00, 0x07, 0xE8,
            0x11,                                // incoming: 0x7E8 (the high byte has bits outside 0xE3 set), ext 0x11
            0x00,       0x00, 0x07, 0xE0, 0x22,  // outgoing flow control: 0x7E0, ext 0x22
            0x08,                                // block size
            0x14};                               // STmin 20 ms
}

TEST_F(ChannelFilterTest, FlowControlFilterDataSizeFollowsTheAddressingType) {
    struct Case {
        uint8_t addressing;
        uint32_t dataSize;
    };
    // Types 2 and 3 add the extension byte to the four id bytes; the others leave it out.
    for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{2, 5}, Case{3, 5}, Case{4, 4}}) {
        SCOPED_TRACE(static_cast<int>(c.addressing));
        Fake().Reset();
        SetChannel(ISO15765, ISO15765, 0x100);
        Fake().nextFilterId = 9;
        std::vector<uint8_t> record = FlowRecord(c.addressing);
        // Starts at a value that is not success, so the 0 checked below must have been written by
        // the call.
        int32_t status = -1;
        EXPECT_EQ(SetFlowControlFilter(0, record.data(), &status), 9);
        EXPECT_EQ(status, 0);
        const fake::Call filter = Fake().CallsOf("PassThruStartMsgFilter").at(0);
        EXPECT_EQ(filter.args, (std::vector<uint32_t>{42, FLOW_CONTROL_FILTER}));
        ASSERT_EQ(filter.messages.size(), 3u);
        // The pattern has to be masked as well: the record's first byte 0xFF becomes 0xFF & 0xE3 =
        // 0xE3. An unmasked 0xFF could never equal a received byte after masking.
        const std::vector<uint8_t> mask = {0xE3, 0xFF, 0xFF, 0xFF, 0xFF};
        const std::vector<uint8_t> pattern = {0xE3, 0x00, 0x07, 0xE8, 0x11};
        const std::vector<uint8_t> flow = {0x00, 0x00, 0x07, 0xE0, 0x22};
        EXPECT_EQ(DataOf(filter.messages[0]), std::vector<uint8_t>(mask.begin(), mask.begin() + c.dataSize));
        EXPECT_EQ(DataOf(filter.messages[1]), std::vector<uint8_t>(pattern.begin(), pattern.begin() + c.dataSize));
        EXPECT_EQ(DataOf(filter.messages[2]), std::vector<uint8_t>(flow.begin(), flow.begin() + c.dataSize));
        for (const PASSTHRU_MSG& msg : filter.messages) {
            EXPECT_EQ(msg.ProtocolID, static_cast<uint32_t>(ISO15765));
            EXPECT_EQ(msg.TxFlags, static_cast<uint32_t>(CAN_29BIT_ID | ISO15765_FRAME_PAD));
        }
        // Block size and STmin travel together in one SET_CONFIG call, in this order and with the
        // record's bytes unscaled, 0x08 as 8 and 0x14 as 20.
        const fake::Call config = Fake().CallsOf("PassThruIoctl").at(0);
        EXPECT_EQ(config.args, (std::vector<uint32_t>{42, SET_CONFIG}));
        ASSERT_EQ(config.config.size(), 2u);
        EXPECT_EQ(config.config[0].Parameter, static_cast<uint32_t>(ISO15765_BS));
        EXPECT_EQ(config.config[0].Value, 8u);
        EXPECT_EQ(config.config[1].Parameter, static_cast<uint32_t>(ISO15765_STMIN));
        EXPECT_EQ(config.config[1].Value, 0x14u);
    }
}

TEST_F(ChannelFilterTest, FlowControlFailuresAreLoggedWithTheLibraryText) {
    SetChannel(ISO15765_PS, ISO15765_PS, 0);
    LogCapture log;
    Fake().lastErrorText = "no room";
    std::vector<uint8_t> record = FlowRecord(0);
    int32_t status = 0;
    Fake().FailNext("PassThruStartMsgFilter", ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(SetFlowControlFilter(0, record.data(), &status), -1);
    EXPECT_EQ(status, ERR_EXCEEDED_LIMIT);
    EXPECT_TRUE(log.Has("   Error setting J2534 Flow Control filter 12, no room"));
    // The two parameters are sent only after the filter has started, so a refused filter leaves
    // the channel's configuration alone.
    EXPECT_EQ(Fake().CountOf("PassThruIoctl"), 0);

    // A refused block size and STmin keeps the filter.
    Fake().nextFilterId = 31;
    Fake().FailNext("PassThruIoctl", ERR_NOT_SUPPORTED);
    EXPECT_EQ(SetFlowControlFilter(0, record.data(), &status), 31);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(log.Has("   Error setting J2534 BS and STmin 1, no room"));
    EXPECT_EQ(Fake().CountOf("PassThruStopMsgFilter"), 0);
}

// The pass-all filter and a caller's own flow-control filter are kept in
// fields where -1 means none: a filter the library hands out under that id
// is stopped again rather than left running unnamed.
TEST_F(ChannelFilterTest, AFilterIdThatReadsAsNoneIsRefused) {
    SetChannel(ISO15765, ISO15765, 0x100);
    LogCapture log;
    Fake().nextFilterId = 0xFFFFFFFFu;
    SetPassAllFilter(0);
    EXPECT_EQ(ConnectData[0].PassAllFilterID, -1);
    std::vector<uint8_t> record = FlowRecord(0);
    int32_t status = 0;
    // Set a second time because the fake moves on to the next id after handing one out.
    Fake().nextFilterId = 0xFFFFFFFFu;
    EXPECT_EQ(SetFlowControlFilter(0, record.data(), &status), -1);
    // The library itself reported success here, so the driver supplies ERR_FAILED to give the
    // caller a reason for the -1.
    EXPECT_EQ(status, ERR_FAILED);
    EXPECT_EQ(Fake().CountOf("PassThruIoctl"), 0);
    auto stops = Fake().CallsOf("PassThruStopMsgFilter");
    ASSERT_EQ(stops.size(), 2u);
    for (const fake::Call& stop : stops) EXPECT_EQ(stop.args, (std::vector<uint32_t>{42, 0xFFFFFFFFu}));
    EXPECT_EQ(log.Count("   J2534 FilterID 4294967295 refused: it reads as no filter"), 2);
    // The next id serves.
    SetPassAllFilter(0);
    // Id 0 follows 0xFFFFFFFF by wrapping round, and it is a usable filter id, distinct from the
    // -1 that means none.
    EXPECT_EQ(ConnectData[0].PassAllFilterID, 0);
}

}  // namespace
