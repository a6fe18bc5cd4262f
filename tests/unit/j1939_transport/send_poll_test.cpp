// The poll of a blocking transport send: success only for a completed
// transfer.
#include "platform/platform.h"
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
         [] {
             Receive({0x1C, 0xEC, 0x80, 0x17, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
         }},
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

// The poll as the blocked RP1210_SendMessage runs it, through the send
// handler and the worker's poll handler.
class BlockedSend : public SendPoll {
  protected:
    void SetUp() override {
        SendPoll::SetUp();
        PublishClientDeviceIndex(0, 0);
    }
    // Sends the message with block set; false when the handler refused it.
    bool Start(Bytes message) {
        req.ClientID = kFirstClientId;
        req.fpchClientMessage = reinterpret_cast<char*>(message.data());
        req.MessageSize = static_cast<int16_t>(message.size());
        req.Block = 1;
        return HandleSend(&req, 0) == 0;
    }
    // One poll, `waited` ms after the call began.
    int16_t PollAfter(uint32_t waited) {
        req.BlockStart = plat::TickCount() - waited;
        return HandleSendPoll(&req);
    }
    // Ticks the time on while the receiver holds the connection open, with
    // a CTS of 0 packets every 16 ticks (496 ms, inside the sender's 1050 ms).
    static void HoldOpenFor(int ticks) {
        for (int t = 1; t <= ticks; ++t) {
            Tick();
            if (t % 16 == 0) Cts(0, 1);
        }
    }
    SendRequest req;
};

constexpr uint32_t kPastDefaultTimeoutMs = 10001;

TEST_F(BlockedSend, ABroadcastOf1785BytesEndsWhenItsTransferEndsWhateverTheTimeout) {
    ASSERT_EQ(ClientData[0].Settings.BlockTimeout, kDefaultBlockTimeoutMs);
    ASSERT_TRUE(Start(TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 1785)));
    // The broadcast takes about 16 s of ticks; every poll after the first
    // 10 s still waits, and the last packet ends the wait with success.
    int16_t result = ERR_MESSAGE_NOT_SENT;
    int ticks = 0;
    for (; ticks < 1000 && result == ERR_MESSAGE_NOT_SENT; ++ticks) {
        ASSERT_EQ(req.Block, 1) << "the wait ended at tick " << ticks;
        Tick();
        result = PollAfter(kPastDefaultTimeoutMs + static_cast<uint32_t>(ticks) * kTickPeriodMs);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ticks, 1 + 2 * 255);  // ended by the last of the 255 packets
    EXPECT_EQ(Written().size(), 256u);
}

constexpr uint8_t kAbortForTimeout[] = {
    0x1C, 0xEC, 0x17, 0x80,  // priority 7, TP.CM, to 23, from 128
    0xFF,                    // Abort
    0x03,                    // time-out
    0xFF, 0xFF, 0xFF,        // reserved
    0x00, 0xEF, 0x00,        // PGN
};
const Bytes kAbort(std::begin(kAbortForTimeout), std::end(kAbortForTimeout));

// Ticks in the default block time-out, and the first tick past it.
constexpr int kTimeoutTicks = kDefaultBlockTimeoutMs / kTickPeriodMs;  // 322: 9982 ms

TEST_F(BlockedSend, AConnectionHeldOpenPastTheTimeoutIsAbortedAndReportedNotSent) {
    ASSERT_TRUE(Start(TxMessage(kPgn, 0x06, 0x80, 0x17, 20)));
    ForgetWrites();  // the RTS
    Cts(0, 1);       // the receiver holds the connection
    HoldOpenFor(kTimeoutTicks);
    EXPECT_EQ(PollAfter(kPastDefaultTimeoutMs), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 1);  // 9982 ms without progress: the wait goes on
    EXPECT_EQ(WriteCalls(), 0);
    HoldOpenFor(1);
    EXPECT_EQ(PollAfter(kPastDefaultTimeoutMs), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 0);
    EXPECT_EQ(Written(), (std::vector<Bytes>{kAbort}));
    EXPECT_FALSE(TransportSendPending(0));
    // The transfer is gone: a later CTS sends no data.
    ForgetWrites();
    Cts(3, 1);
    EXPECT_EQ(WriteCalls(), 0);
}

// A 1785-byte send whose receiver grants one packet every second tick takes
// about 15.8 s: it runs to its end past the block time-out, and only a hold
// that lasts the block time-out after the last packet ends it.
TEST_F(BlockedSend, ATransferThatMakesProgressRunsPastTheTimeout) {
    ASSERT_TRUE(Start(TxMessage(kPgn, 0x06, 0x80, 0x17, 1785)));
    int16_t result = ERR_MESSAGE_NOT_SENT;
    int ticks = 0;
    for (int packet = 1; packet <= 255 && req.Block == 1; ++packet) {
        Tick(2);
        ticks += 2;
        Cts(1, static_cast<uint8_t>(packet));
        result = PollAfter(static_cast<uint32_t>(ticks) * kTickPeriodMs);
        ASSERT_EQ(result, ERR_MESSAGE_NOT_SENT) << "packet " << packet;
    }
    ASSERT_EQ(req.Block, 1) << "the wait ended after " << ticks * kTickPeriodMs << " ms";
    EXPECT_EQ(Written().size(), 1u + 255u);  // the RTS and every packet, no Abort
    Receive({0x1C, 0xEC, 0x80, 0x17, 0x13, 0xF9, 0x06, 0xFF, 0xFF, 0x00, 0xEF, 0x00});  // EndOfMsgAck
    EXPECT_EQ(PollAfter(static_cast<uint32_t>(ticks) * kTickPeriodMs), 0);
}

TEST_F(BlockedSend, TheTimeoutCountsFromTheLastPacketsSent) {
    ASSERT_TRUE(Start(TxMessage(kPgn, 0x06, 0x80, 0x17, 1785)));
    // 100 packets in 200 ticks (6.2 s), then the receiver holds.
    for (int packet = 1; packet <= 100; ++packet) {
        Tick(2);
        Cts(1, static_cast<uint8_t>(packet));
    }
    ForgetWrites();
    constexpr uint32_t kSinceStartMs = 200 * kTickPeriodMs;
    HoldOpenFor(kTimeoutTicks);
    EXPECT_EQ(PollAfter(kSinceStartMs + kTimeoutTicks * kTickPeriodMs), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 1);
    HoldOpenFor(1);
    EXPECT_EQ(PollAfter(kSinceStartMs + (kTimeoutTicks + 1) * kTickPeriodMs), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 0);
    EXPECT_EQ(Written(), (std::vector<Bytes>{kAbort}));
}

// A transfer that ends without success ends the blocked call at the next
// poll, long before any time-out: the poll clears the call's block flag.
TEST_F(BlockedSend, AFailedTransferEndsTheWaitAtOnce) {
    struct Case {
        const char* name;
        Bytes message;
        void (*end)();
        int16_t result;
    } cases[] = {
        {"Abort from the receiver", TxMessage(kPgn, 0x06, 0x80, 0x17, 20),
         [] {
             Receive({0x1C, 0xEC, 0x80, 0x17, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
         },
         ERR_MESSAGE_NOT_SENT},
        {"no CTS within 1250 ms", TxMessage(kPgn, 0x06, 0x80, 0x17, 20), [] { Tick(41); }, ERR_MESSAGE_NOT_SENT},
        {"a refused packet of a broadcast", TxMessage(0x00FECA, 0x86, 0x80, 0xFF, 20),
         [] {
             Tick();  // the TP.CM_BAM
             fake::Fake().FailNext("PassThruWriteMsgs", ERR_FAILED);
             Tick(2);  // the first TP.DT, refused
         },
         ERR_MESSAGE_NOT_SENT},
        {"the address lost", TxMessage(kPgn, 0x06, 0x80, 0x17, 20),
         [] {
             StopSlotTransfers(0, ConnectData[0].AddressSlots[0], SlotStop::Lost);
             ResetAddressSlot(ConnectData[0].AddressSlots[0]);
         },
         ERR_ADDRESS_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hold(0, 0x80, {0});
        ASSERT_TRUE(Start(c.message));
        EXPECT_EQ(PollAfter(0), ERR_MESSAGE_NOT_SENT);
        ASSERT_EQ(req.Block, 1);
        c.end();
        EXPECT_EQ(PollAfter(kTickPeriodMs), c.result);
        // The export polls again only while the flag is set and the result 159.
        EXPECT_TRUE(req.Block == 0 || c.result != ERR_MESSAGE_NOT_SENT);
        EXPECT_FALSE(TransportSendPending(0));
    }
}

TEST_F(BlockedSend, ATransferStillWaitingForItsClaimEndsWithoutAFrame) {
    AddressSlot& slot = ConnectData[0].AddressSlots[0];
    slot.Claim.State = ClaimState::Claiming;
    ASSERT_TRUE(Start(TxMessage(kPgn, 0x06, 0x80, 0x17, 20)));
    EXPECT_EQ(PollAfter(kPastDefaultTimeoutMs), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 0);
    EXPECT_EQ(slot.Transport.CmTx[0].State, CmTxState::Free);
    slot.Claim.State = ClaimState::HaveAddress;
    Tick(3);
    EXPECT_EQ(WriteCalls(), 0);  // no RTS, no Abort
}

}  // namespace
}  // namespace tptest
