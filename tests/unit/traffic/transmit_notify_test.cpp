// Transmit notification numbers and the MSG_TX_NOTIFY the worker posts to
// itself; the dump line of every message sent.
#include "transmit_fixture.h"

#include "platform/platform.h"
#include "support/bounded_wait.h"

namespace txtest {
namespace {

// Everything posted to this thread until now.
std::vector<plat::ThreadMessage> DrainPosted() { return testsupport::TakePostedMessages(); }

class NotifyTest : public TransmitTest {
  protected:
    void SetUp() override {
        TransmitTest::SetUp();
        plat::EnsureMessageQueue();
        DrainPosted();
        id = AddClient(KIND_CAN);
        GiveWindow(id);
    }
    int16_t SendNotified() { return Send(id, message, 1, 0, plat::CurrentThreadId()).result; }

    int16_t id = 0;
    Bytes message = {0x00, 0x01, 0x23, 0x44};
};

TEST_F(NotifyTest, NotifiedSendsAreNumberedAndEachQueuesOneNotification) {
    for (int16_t n = 1; n <= 5; ++n) EXPECT_EQ(SendNotified(), n);
    auto posted = DrainPosted();
    ASSERT_EQ(posted.size(), 5u);
    for (size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].message, MSG_TX_NOTIFY);
        EXPECT_EQ(posted[i].wParam, 3u);  // the client index
        EXPECT_EQ(posted[i].lParam, i + 1);
    }
}

TEST_F(NotifyTest, NumbersWrapFrom127To1) {
    Client(id).Traffic.TxMessageNumber = 126;
    EXPECT_EQ(SendNotified(), 126);
    EXPECT_EQ(SendNotified(), 127);
    EXPECT_EQ(SendNotified(), 1);
    EXPECT_EQ(SendNotified(), 2);
    EXPECT_EQ(DrainPosted().size(), 4u);
}

TEST_F(NotifyTest, AFailedWritePostsNothingAndKeepsTheNumber) {
    fake::Fake().FailNext("PassThruWriteMsgs", ERR_BUFFER_FULL);
    EXPECT_EQ(SendNotified(), ERR_TX_QUEUE_FULL);
    EXPECT_TRUE(DrainPosted().empty());
    EXPECT_EQ(Client(id).Traffic.TxMessageNumber, 1);
    EXPECT_EQ(SendNotified(), 1);
}

TEST_F(NotifyTest, SendsWithoutNotifyReturnZeroAndTakeNoNumber) {
    EXPECT_EQ(Send(id, message).result, 0);
    EXPECT_TRUE(DrainPosted().empty());
    EXPECT_EQ(Client(id).Traffic.TxMessageNumber, 1);
}

// ---- The dump line ----

struct DumpCase {
    int32_t kind;
    Bytes message;
    const char* line;
};

const DumpCase kDumps[] = {
    {KIND_J1708, {0x04, 0x80, 0x01, 0x02}, "   Priority: 0x4, MID 0x80, 0x1 0x2 "},
    {KIND_J1939,
     {0x00, 0xEF, 0x00, 0x06, 0x25, 0x33, 0xAA},
     "   PGNLSB: 0x0, PGN2 0xef, PGNMSB 0x0, Priority 0x6, SourceAddr 0x25, DestAddr 0x33, 0xaa "},
    {KIND_CAN, {0x01, 0x18, 0xDA, 0xF1, 0x00, 0x22}, "   29 Bit, Addr 0x18daf100, 0x22 "},
    {KIND_CAN, {0x00, 0x07, 0xFF, 0x11}, "   11 Bit, Addr 0x07ff, 0x11 "},
    {KIND_ISO15765, {0x00, 0x00, 0x00, 0x07, 0xE0, 0x00, 0x3E}, "   11 Bit, Addr 0x07e0, 0x3e "},
    {KIND_ISO15765, {0x03, 0x18, 0xDA, 0x10, 0xF1, 0x55, 0x3E}, "   29 Bit, Addr 0x18da10f1, Ext 0x55, 0x3e "},
    {KIND_ISO15765, {0x02, 0x00, 0x00, 0x07, 0xE0, 0x55, 0x3E}, "   11 Bit, Addr 0x07e0, Ext 0x55, 0x3e "},
    {KIND_ISO9141, {0x02, 0x68, 0x6A, 0x01}, "   Num Header: 2, Header[0] 0x68, Header[1] 0x6a, 0x1 "},
    {KIND_ISO9141,
     {0x09, 0x01, 0x02, 0x03, 0x04, 0x05},
     "   Num Header: 4, Header[0] 0x1, Header[1] 0x2, "
     "Header[2] 0x3, Header[3] 0x4, 0x5 "},
    {KIND_J1850_104K, {0x68, 0x6A}, "   0x68 0x6a "},
    // Shorter than the header: only the bytes given are read, without a header.
    {KIND_J1939, {0x00, 0xEF, 0x01}, "   0x0 0xef 0x1 "},
    {KIND_J1708, {0x04}, "   0x4 "},
    {KIND_CAN, {0x01, 0x18, 0xDA}, "   0x1 0x18 0xda "},
    {KIND_ISO9141, {0x03, 0x68}, "   0x3 0x68 "},
    {KIND_ISO15765, {0x02, 0x00, 0x00, 0x07, 0xE0}, "   0x2 0x0 0x0 0x7 0xe0 "},
};

TEST_F(TransmitTest, EveryMessageSentIsDumpedFromTheBytesGivenOnly) {
    for (const DumpCase& c : kDumps) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        int16_t id = AddClient(c.kind);
        Send(id, c.message);
        EXPECT_TRUE(log.HasLine(c.line));
    }
}

TEST_F(TransmitTest, TheDumpStopsBeforeByte20) {
    LogCapture log;
    int16_t id = AddClient(KIND_J1850_104K);
    Bytes message(30);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
    Send(id, message);
    std::string line = "   ";
    char item[8];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(item, sizeof item, "0x%x ", i);
        line += item;
    }
    EXPECT_TRUE(log.HasLine(line));
}

}  // namespace
}  // namespace txtest
