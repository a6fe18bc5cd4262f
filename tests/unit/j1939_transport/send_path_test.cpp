// Long J1939 messages reach the transport through RP1210_SendMessage's
// handler.
#include "transport_fixture.h"

namespace tptest {
namespace {

class SendPath : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        PublishClientDeviceIndex(0, 0);
        Hold(0, 0x80, {0});
    }
    static int16_t HandleSendOf(Bytes message, int16_t notify, int16_t block) {
        SendRequest req;
        req.ClientID = kFirstClientId;
        req.fpchClientMessage = reinterpret_cast<char*>(message.data());
        req.MessageSize = static_cast<int16_t>(message.size());
        req.NotifyStatusOnTx = notify;
        req.Block = block;
        return HandleSend(&req, 0);
    }
};

TEST_F(SendPath, ConnectionModeMessageStartsWithItsRts) {
    EXPECT_EQ(HandleSendOf(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20), 0, 1), 0);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{0x1C, 0xEC, 0x17, 0x80, 0x10, 0x14, 0x00, 0x03, 0x10, 0x00, 0xEF, 0x00}));
    EXPECT_EQ(PollTransportSend(0), ERR_MESSAGE_NOT_SENT);
    EXPECT_TRUE(TransportSendPending(0));
}

TEST_F(SendPath, BroadcastIsMarkedForTheSendPoll) {
    EXPECT_EQ(HandleSendOf(TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 9), 0, 1), 0);
    EXPECT_EQ(WriteCalls(), 0);
    EXPECT_EQ(ClientData[0].Traffic.LastTxMessage[3], 0x87);
    EXPECT_EQ(PollTransportSend(0), ERR_MESSAGE_NOT_SENT);
    Tick(5);
    EXPECT_EQ(PollTransportSend(0), 0);
}

}  // namespace
}  // namespace tptest
