// Messages RP1210_SendMessage refuses, the notify and block options, and the
// hand-over of long J1939 messages.
#include "transmit_fixture.h"

#include <vector>

#include "support/bounded_wait.h"

namespace txtest {
namespace {

struct RefusalCase {
    int32_t kind;
    int16_t checksumByDriver;
    Bytes head;  // leading bytes of the message
    int16_t size;
    int16_t code;
    const char* text;
};

const RefusalCase kRefusals[] = {
    {KIND_J1708, 1, {}, 1, ERR_MESSAGE_TOO_LONG, "J1708 Message to long - 1"},
    {KIND_J1708, 1, {}, 508, ERR_MESSAGE_TOO_LONG, "J1708 Message to long - 508"},
    {KIND_J1708, 1, {}, -1, ERR_MESSAGE_TOO_LONG, "J1708 Message to long - -1"},
    {KIND_J1939, 1, {}, 5, ERR_MESSAGE_TOO_LONG, "J1939 Message to long - 5"},
    {KIND_J1939_2, 1, {}, 1792, ERR_MESSAGE_TOO_LONG, "J1939 Message to long - 1792"},
    {KIND_CAN, 1, {0x02}, 8, ERR_MESSAGE_TOO_LONG, "CAN Type incorrect - 2"},
    {KIND_CAN, 1, {0x80}, 8, ERR_MESSAGE_TOO_LONG, "CAN Type incorrect - -128"},  // a signed byte
    {KIND_CAN, 1, {0x00}, 2, ERR_MESSAGE_TOO_LONG, "CAN 11 Message to long - 2"},
    {KIND_CAN_2, 1, {0x00}, 12, ERR_MESSAGE_TOO_LONG, "CAN 11 Message to long - 12"},
    {KIND_CAN, 1, {0x01}, 4, ERR_MESSAGE_TOO_LONG, "CAN 29 Message to long - 4"},
    {KIND_CAN, 1, {0x01}, 14, ERR_MESSAGE_TOO_LONG, "CAN 29 Message to long - 14"},
    {KIND_CAN, 1, {}, 0, ERR_MESSAGE_TOO_LONG, "CAN 11 Message to long - 0"},  // no type byte at all
    {KIND_ISO15765, 1, {0x00}, 5, ERR_MESSAGE_TOO_LONG, "ISO15765 Message to long - 5"},
    {KIND_ISO15765_2, 1, {0x00}, 4103, ERR_MESSAGE_TOO_LONG, "ISO15765 Message to long - 4103"},
    {KIND_ISO15765, 1, {0x04}, 8, ERR_MESSAGE_TOO_LONG, "ISO15765 Type incorrect - 4"},  // no conversion
    {KIND_ISO9141, 1, {}, 1, ERR_MESSAGE_TOO_LONG, "ISO9141 Message to long - 1"},
    // Line bytes and the driver's checksum past the 4128-byte data area.
    {KIND_ISO9141, 1, {}, 4129, ERR_MESSAGE_TOO_LONG, "ISO9141 Message to long - 4129"},
    {KIND_KWP2000, 1, {}, 4135, ERR_MESSAGE_TOO_LONG, "ISO9141 Message to long - 4135"},
    {KIND_KWP2000, 0, {}, 4130, ERR_MESSAGE_TOO_LONG, "ISO9141 Message to long - 4130"},
    {KIND_KWP2000, 0, {}, 4136, ERR_MESSAGE_TOO_LONG, "ISO9141 Message to long - 4136"},
    {KIND_J1850_104K, 1, {}, 0, ERR_MESSAGE_TOO_LONG, "J1850 Message to long - 0"},
    {KIND_J1850_104K, 1, {}, 4100, ERR_MESSAGE_TOO_LONG, "J1850 Message to long - 4100"},
    {KIND_ALDL, 1, {}, 174, ERR_MESSAGE_TOO_LONG, "ALDL Message to long - 174"},
    {KIND_CEC1, 1, {}, 10, ERR_TX_QUEUE_FULL, "CEC1 Send Message NOT allowed!"},
    {KIND_UNUSED, 1, {}, 10, ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID"},
    {14, 1, {}, 10, ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID"},
};

TEST_F(TransmitTest, RefusedMessagesAreNotWrittenAndLeaveTheEchoRecord) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.text);
        fake::Fake().ClearCalls();
        int16_t id = AddClient(c.kind);
        Client(id).Settings.ISO9141ChecksumByDriver = c.checksumByDriver;
        std::memset(Client(id).Traffic.LastTxMessage, 0xEE, kLastTxMessageSize);
        Client(id).Traffic.ExpectedEchoLength = 99;
        Bytes message = MessageOf(c.size > 0 ? static_cast<size_t>(c.size) : 0, c.head);

        Sent sent = SendSized(id, message, c.size);

        EXPECT_EQ(sent.result, c.code);
        EXPECT_EQ(LastErrorCode(), c.code);
        EXPECT_EQ(LastErrorText(), c.text);
        EXPECT_EQ(fake::Fake().CountOf("PassThruWriteMsgs"), 0);
        EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 99);
        EXPECT_EQ(EchoCopy(id, 8), Bytes(8, 0xEE));
        EXPECT_EQ(sent.buffer, message);
    }
}

TEST_F(TransmitTest, ARefusalIsLoggedAsTheErrorOfTheCall) {
    LogCapture log;
    int16_t id = AddClient(KIND_J1708);
    Send(id, {0x01});
    EXPECT_TRUE(log.Has("<Error: 141: 'J1708 Message to long - 1'"));
}

TEST_F(TransmitTest, ClientIdsOutsideTheTableOrDisconnectedAreRefused) {
    AddClient(KIND_CAN);
    Bytes message = {0x00, 0x01, 0x23, 0x44};
    EXPECT_EQ(Send(9, message).result, ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(Send(26, message).result, ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(Send(10, message).result, ERR_CLIENT_DISCONNECTED);  // record 0 is free
    EXPECT_EQ(fake::Fake().CountOf("PassThruWriteMsgs"), 0);
}

TEST_F(TransmitTest, NotifyNeedsAWindowAndForbidsBlocking) {
    int16_t id = AddClient(KIND_CAN);
    Bytes message = {0x00, 0x01, 0x23, 0x44};

    Sent noWindow = Send(id, message, 1);
    EXPECT_EQ(noWindow.result, ERR_WINDOW_HANDLE_REQUIRED);
    EXPECT_EQ(LastErrorText(), "Must have a window handle to post message");

    Client(id).HwndClient = kWindow;  // a window, but no error message id
    EXPECT_EQ(Send(id, message, 1).result, ERR_WINDOW_HANDLE_REQUIRED);

    GiveWindow(id);
    Sent both = Send(id, message, 1, 1);
    EXPECT_EQ(both.result, ERR_BLOCK_NOT_ALLOWED);
    EXPECT_EQ(LastErrorText(), "Can not block when requesting post message");
    EXPECT_EQ(Client(id).Traffic.TxDone, 0) << "the block flag had cleared TxDone before the refusal";

    // The options are checked before the layout.
    EXPECT_EQ(Send(id, {0x07}, 1, 1).result, ERR_BLOCK_NOT_ALLOWED);
    EXPECT_EQ(fake::Fake().CountOf("PassThruWriteMsgs"), 0);
}

TEST_F(TransmitTest, ABlockingSendClearsTxDoneUnlessTheClientMayNotBlock) {
    int16_t id = AddClient(KIND_CAN);
    Bytes message = {0x00, 0x01, 0x23, 0x44};
    Sent blocking = Send(id, message, 0, 1);
    EXPECT_EQ(blocking.result, 0);
    EXPECT_EQ(blocking.req.Block, 1);
    EXPECT_EQ(Client(id).Traffic.TxDone, 0);

    Client(id).Traffic.TxDone = 1;
    Client(id).Settings.BlockingAllowed = 0;
    GiveWindow(id);
    plat::EnsureMessageQueue();
    Sent notified = Send(id, message, 1, 1, plat::CurrentThreadId());
    EXPECT_EQ(notified.result, 1) << "the block flag is dropped, so notify with block is no conflict";
    EXPECT_EQ(notified.req.Block, 0);
    EXPECT_EQ(Client(id).Traffic.TxDone, 1);
    std::vector<plat::ThreadMessage> posted = testsupport::TakePostedMessages();
    ASSERT_EQ(posted.size(), 1u) << "one transmit notification is posted to the worker's own queue";
    EXPECT_EQ(posted[0].message, MSG_TX_NOTIFY);
}

TEST_F(TransmitTest, J1939OfFifteenBytesOrMoreGoesToTheTransportNotTheChannel) {
    int16_t id = AddClient(KIND_J1939);
    Bytes message = MessageOf(15, {0x00, 0xEF, 0x00, 0x06, 0x25, 0x33});

    Sent sent = Send(id, message);

    EXPECT_NE(sent.result, 0) << "no client address is protected: the transport never reports success";
    EXPECT_EQ(fake::Fake().CountOf("PassThruWriteMsgs"), 0);
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 15 + 5);
    EXPECT_EQ(EchoCopy(id, 15), message) << "a transport message is kept as given";
}

TEST_F(TransmitTest, AFailedWriteIsMappedWithTheLibrarysText) {
    int16_t id = AddClient(KIND_CAN);
    fake::Fake().lastErrorText = "bus is off";
    fake::Fake().FailNext("PassThruWriteMsgs", ERR_DEVICE_NOT_CONNECTED);
    Sent sent = Send(id, {0x00, 0x01, 0x23, 0x44});
    EXPECT_EQ(sent.result, ERR_HARDWARE_NOT_RESPONDING);
    EXPECT_EQ(LastErrorText(), "bus is off");
    // The echo record describes the message that was not sent.
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 4 + 5);
}

}  // namespace
}  // namespace txtest
