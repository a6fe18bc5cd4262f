// Long J1939 messages reach the transport through RP1210_SendMessage's
// handler.
#include <algorithm>

#include "support/test_window.h"
#include "transport_fixture.h"

namespace tptest {
namespace {

using testenv::Posted;
using testenv::TestWindow;

constexpr uint32_t kErrorMessage = 0xC101;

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

TEST_F(SendPath, TransfersWaitUntilTheClaimStands) {
    ResetAddressSlots(0);
    const uint8_t name[kNameSize] = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
    ASSERT_EQ(ProtectAddress(0, 0x80, name), 0);
    ForgetWrites();  // its Address Claimed
    EXPECT_EQ(HandleSendOf(TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 9), 0, 0), 0);
    EXPECT_EQ(HandleSendOf(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20), 0, 0), 0);
    Tick(9);  // the claim stands at the ninth tick: nothing went out before
    ASSERT_EQ(ConnectData[0].AddressSlots[0].Claim.State, ClaimState::HaveAddress);
    EXPECT_EQ(WriteCalls(), 0);
    Tick();
    EXPECT_EQ(Written(), (std::vector<Bytes>{
                             {0x1C, 0xEC, 0xFF, 0x80, 0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00},  // BAM
                             {0x1C, 0xEC, 0x17, 0x80, 0x10, 0x14, 0x00, 0x03, 0x10, 0x00, 0xEF, 0x00},  // RTS
                         }));
    // The connection's time-out runs from its RTS: 1250 ms later, the Abort.
    auto aborts = [] {
        std::vector<Bytes> frames = Written();
        return std::count_if(frames.begin(), frames.end(), [](const Bytes& f) { return f[1] == 0xEC && f[4] == 0xFF; });
    };
    Tick(40);
    EXPECT_EQ(aborts(), 0);
    Tick();
    EXPECT_EQ(aborts(), 1);
}

TEST_F(SendPath, TransfersOfAClaimThatIsLostEndWithoutAFrame) {
    TestWindow window;
    ClientData[0].HwndClient = window.Handle();
    ClientData[0].ErrorMessageId = kErrorMessage;
    ResetAddressSlots(0);
    const uint8_t name[kNameSize] = {0x01, 0, 0, 0, 0, 0, 0, 0x80};
    ASSERT_EQ(ProtectAddress(0, 0x80, name), 0);
    EXPECT_EQ(HandleSendOf(TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 9), 1, 0), 1);
    EXPECT_EQ(HandleSendOf(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20), 1, 0), 2);
    Tick(3);
    // Another node claims 0x80 with a lower NAME while we claim it.
    PASSTHRU_MSG claim = Frame({0x18, 0xEE, 0xFF, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0x80});
    ASSERT_EQ(OnClaimFrame(0, claim), 1);
    ForgetWrites();
    Tick(50);
    EXPECT_EQ(WriteCalls(), 0);
    // Neither transfer ever started; both numbers get their failure.
    EXPECT_EQ(window.Taken(), (std::vector<Posted>{{kErrorMessage, ERR_TXMESSAGE_STATUS, 1 + 128},
                                                   {kErrorMessage, ERR_TXMESSAGE_STATUS, 2 + 128}}));
}

}  // namespace
}  // namespace tptest
