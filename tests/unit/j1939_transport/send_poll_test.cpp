// The poll of a blocking transport send: success only for a completed
// transfer.
#include "transport_fixture.h"

namespace tptest {
namespace {

constexpr uint32_t kPgn = 0x00EF00;

class SendPoll : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        Hold(0, 0x80, {0});
    }
    static void Cts(uint8_t granted, uint8_t next) {
        Receive({0x1C, 0xEC, 0x80, 0x17, 0x11, granted, next, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    }
    static void Eom() { Receive({0x1C, 0xEC, 0x80, 0x17, 0x13, 0x14, 0x00, 0x03, 0xFF, 0x00, 0xEF, 0x00}); }
};

TEST_F(SendPoll, SingleFrameIsDoneAtOnce) {
    TrafficClientState& traffic = ClientData[0].Traffic;
    Bytes m = TxMessage(kPgn, 0x06, 0x80, 0x17, 8);
    std::copy(m.begin(), m.end(), traffic.LastTxMessage);
    traffic.ExpectedEchoLength = 19;
    EXPECT_EQ(PollTransportSend(0), 0);
}

TEST_F(SendPoll, BroadcastPendingThenCompleted) {
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 9), 0, 1), 0);
    EXPECT_EQ(PollTransportSend(0), ERR_MESSAGE_NOT_SENT);
    EXPECT_TRUE(TransportSendPending(0));
    Tick(3);
    EXPECT_EQ(PollTransportSend(0), ERR_MESSAGE_NOT_SENT);  // one packet still to go
    Tick(2);
    EXPECT_FALSE(TransportSendPending(0));
    EXPECT_EQ(PollTransportSend(0), 0);
}

TEST_F(SendPoll, ConnectionModeCompletedOnlyByTheAcknowledgment) {
    ASSERT_EQ(Send(TxMessage(kPgn, 0x06, 0x80, 0x17, 20), 0, 1), 0);
    EXPECT_EQ(PollTransportSend(0), ERR_MESSAGE_NOT_SENT);
    Cts(3, 1);
    EXPECT_EQ(PollTransportSend(0), ERR_MESSAGE_NOT_SENT);
    Eom();
    EXPECT_EQ(PollTransportSend(0), 0);
}

TEST_F(SendPoll, TransferEndedWithoutSuccessIsNotReportedAsSent) {
    struct Case {
        const char* name;
        void (*end)();
    } cases[] = {
        {"abort from the receiver",
         [] { Receive({0x1C, 0xEC, 0x80, 0x17, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}); }},
        {"time-out", [] { Tick(41); }},
        {"released address", [] { StopSlotTransfers(0, ConnectData[0].AddressSlots[0], SlotStop::Released); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Send(TxMessage(kPgn, 0x06, 0x80, 0x17, 20), 0, 1), 0);
        c.end();
        EXPECT_FALSE(TransportSendPending(0));
        EXPECT_EQ(PollTransportSend(0), ERR_MESSAGE_NOT_SENT);  // the address is still held
    }
    // The address is gone: 153.
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 20), 0, 1), 0);
    StopSlotTransfers(0, ConnectData[0].AddressSlots[0], SlotStop::Lost);
    ResetAddressSlot(ConnectData[0].AddressSlots[0]);
    EXPECT_EQ(PollTransportSend(0), ERR_ADDRESS_LOST);
    // A later successful send clears the failure.
    Hold(0, 0x80, {0});
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 9), 0, 1), 0);
    Tick(5);
    EXPECT_EQ(PollTransportSend(0), 0);
}

}  // namespace
}  // namespace tptest
