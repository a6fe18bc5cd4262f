// Connection-mode transmission: RTS, bursts per CTS, acknowledgment, aborts
// and time-outs.
#include "transport_fixture.h"

namespace tptest {
namespace {

constexpr uint32_t kPgn = 0x00EF00;  // proprietary A, destination specific

// A control frame from node `from` to 128 for PGN 0x00EF00.
Bytes ControlFrom(uint8_t from, uint8_t control, uint8_t b1, uint8_t b2, uint8_t pgnLow = 0x00) {
    return {0x1C,    0xEC, 0x80, from,        // priority 7, TP.CM, to 128
            control, b1,   b2,   0xFF, 0xFF,  // reserved
            pgnLow,  0xEF, 0x00};             // PGN
}
Bytes Cts(uint8_t granted, uint8_t next, uint8_t from = 0x17) { return ControlFrom(from, 0x11, granted, next); }
Bytes Eom(uint8_t from = 0x17) { return ControlFrom(from, 0x13, 0x14, 0x00); }
Bytes Abort(uint8_t reason, uint8_t from = 0x17) { return ControlFrom(from, 0xFF, reason, 0xFF); }

class CmTx : public TransportTest {
  protected:
    void SetUp() override {
        TransportTest::SetUp();
        Hold(0, 0x80, {0});
    }
    static const CmTxSession& Session(int i) { return ConnectData[0].AddressSlots[0].Transport.CmTx[i]; }
    static int16_t SendTo(uint8_t destination, int bytes, int16_t notify = 0, int16_t block = 0) {
        return Send(TxMessage(kPgn, 0x06, 0x80, destination, bytes), notify, block);
    }
};

TEST_F(CmTx, TwentyBytesFrom128To23) {
    ClientData[0].Traffic.TxMessageNumber = 5;
    ASSERT_EQ(SendTo(0x17, 20, 1, 1), 5);
    EXPECT_EQ(ClientData[0].Traffic.TxMessageNumber, 6);
    EXPECT_EQ(ClientData[0].J1939.CmTxPending, 1);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{
                                0x1C, 0xEC, 0x17, 0x80,  // priority 7, TP.CM, to 23, from 128
                                0x10,                    // RTS
                                0x14, 0x00,              // 20 bytes
                                0x03,                    // 3 packets
                                0x10,                    // at most 16 per CTS
                                0x00, 0xEF, 0x00,        // PGN
                            }));
    ForgetWrites();
    Receive(Cts(3, 1));
    ASSERT_EQ(WriteCalls(), 1);  // the burst is one call
    std::vector<Bytes> burst = Written();
    ASSERT_EQ(burst.size(), 3u);
    EXPECT_EQ(burst[0], (Bytes{0x1C, 0xEB, 0x17, 0x80, 1, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(burst[1], (Bytes{0x1C, 0xEB, 0x17, 0x80, 2, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(burst[2], (Bytes{
                            0x1C, 0xEB, 0x17, 0x80,  // TP.DT to 23
                            3,                       // packet 3
                            15, 16, 17, 18, 19, 20,  // the last 6 bytes
                            0xFF,                    // padding
                        }));
    EXPECT_EQ(Session(0).State, CmTxState::WaitEom);
    Receive(Eom());
    EXPECT_EQ(Session(0).State, CmTxState::Free);
    EXPECT_EQ(Session(0).MessageNumber, 0);  // notified
    EXPECT_EQ(ClientData[0].J1939.CmTxPending, 0);
    EXPECT_EQ(ClientData[0].J1939.TransportSendFailed, 0);
}

TEST_F(CmTx, TheRtsCarriesThePgnWithoutItsDestinationByte) {
    // PGN bytes as an application may give them for PDU1: PS set to the
    // destination, and bits above the data page in the third byte.
    Bytes m = TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20);
    m[0] = 0x17;  // PS: the destination, no part of a PDU1 PGN
    m[2] = 0xFE;  // data page 0, other bits not sent
    ASSERT_EQ(Send(m), 0);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{
                                0x1C, 0xEC, 0x17, 0x80,  // priority 7, TP.CM, to 23, from 128
                                0x10,                    // RTS
                                0x14, 0x00,              // 20 bytes
                                0x03,                    // 3 packets
                                0x10,                    // at most 16 per CTS
                                0x00, 0xEF, 0x00,        // PGN 0x00EF00: PS 0, data page 0
                            }));
    // The receiver answers for that PGN: the transfer goes on, and its
    // Abort names the same PGN.
    ForgetWrites();
    Receive(Cts(1, 1));
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0][4], 1);  // packet 1
    ForgetWrites();
    Tick(41);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{0x1C, 0xEC, 0x17, 0x80, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}));

    // A PDU2 PGN keeps its group extension; the data page stays.
    ForgetWrites();
    m = TxMessage(0x01FF34, 0x06, 0x80, 0x17, 20);
    ASSERT_EQ(Send(m), 0);
    std::vector<Bytes> rts = Written();
    ASSERT_EQ(rts.size(), 1u);
    EXPECT_EQ(Bytes(rts[0].begin() + 9, rts[0].end()), (Bytes{0x34, 0xFF, 0x01}));
}

TEST_F(CmTx, CtsOfZeroHoldsAndRestartsTheWait) {
    ASSERT_EQ(SendTo(0x17, 20), 0);
    Tick(40);  // 1240 ms
    ForgetWrites();
    Receive(Cts(0, 1));
    EXPECT_EQ(WriteCalls(), 0);
    Tick(40);
    EXPECT_EQ(Session(0).State, CmTxState::WaitCts);
    EXPECT_EQ(WriteCalls(), 0);
    Tick();
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{0x1C, 0xEC, 0x17, 0x80, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}));
}

TEST_F(CmTx, CtsGrantsAreCappedAt16AndAtWhatRemains) {
    ASSERT_EQ(SendTo(0x17, 280), 0);  // 40 packets
    ForgetWrites();
    Receive(Cts(20, 1));
    EXPECT_EQ(Written().size(), 16u);
    ForgetWrites();
    Receive(Cts(16, 33));
    ASSERT_EQ(Written().size(), 8u);  // packets 33..40
    EXPECT_EQ(Written().back()[4], 40);
    EXPECT_EQ(Session(0).State, CmTxState::WaitEom);
    // The receiver asks for packet 20 again: the driver sends it again.
    ForgetWrites();
    Receive(Cts(1, 20));
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0][4], 20);
}

TEST_F(CmTx, CtsOutsideTheMessageIsAnsweredWithAnAbort) {
    for (uint8_t next : {0, 4, 255}) {
        SCOPED_TRACE(next);
        ASSERT_EQ(SendTo(0x17, 20, 0, 1), 0);
        ForgetWrites();
        Receive(Cts(2, next));
        ASSERT_EQ(Written().size(), 1u);
        EXPECT_EQ(Written()[0], (Bytes{
                                    0x1C, 0xEC, 0x17, 0x80,  // TP.CM to 23
                                    0xFF,                    // Abort
                                    0x07,                    // bad sequence number
                                    0xFF, 0xFF, 0xFF,        // reserved
                                    0x00, 0xEF, 0x00,        // PGN
                                }));
        EXPECT_EQ(Session(0).State, CmTxState::Free);
        EXPECT_EQ(ClientData[0].J1939.TransportSendFailed, 1);
    }
}

TEST_F(CmTx, NoAnswerAbortsWithReason3After1250Ms) {
    ASSERT_EQ(SendTo(0x17, 20, 1, 1), 1);
    ForgetWrites();
    Tick(40);
    EXPECT_EQ(WriteCalls(), 0);
    Tick();
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0][4], 0xFF);
    EXPECT_EQ(Written()[0][5], 0x03);
    EXPECT_EQ(Session(0).State, CmTxState::Free);
    EXPECT_EQ(Session(0).MessageNumber, 0);
    EXPECT_EQ(ClientData[0].J1939.CmTxPending, 0);
    EXPECT_EQ(ClientData[0].J1939.TransportSendFailed, 1);
}

TEST_F(CmTx, OnePerDestinationUpToEight) {
    ASSERT_EQ(SendTo(0x17, 20), 0);
    EXPECT_EQ(SendTo(0x17, 20), ERR_MESSAGE_NOT_SENT);
    EXPECT_STREQ(ReadLastError().text, "J1939 CM TX already sending to this address: 23");
    for (uint8_t d = 1; d <= 7; ++d) EXPECT_EQ(SendTo(d, 20), 0);
    EXPECT_EQ(SendTo(8, 20), ERR_TX_QUEUE_FULL);
    EXPECT_STREQ(ReadLastError().text, "J1939 CM TX buffer full: 8");
}

TEST_F(CmTx, RefusedRtsLeavesNoTransfer) {
    fake::Fake().FailNext("PassThruWriteMsgs", ERR_FAILED);
    EXPECT_EQ(SendTo(0x17, 20, 1, 1), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(Session(0).State, CmTxState::Free);
    EXPECT_EQ(ClientData[0].J1939.CmTxPending, 0);
    EXPECT_EQ(ClientData[0].Traffic.TxMessageNumber, 1);  // no number taken
}

TEST_F(CmTx, OnlyTheReceiverOfTheTransferControlsIt) {
    ASSERT_EQ(SendTo(0x17, 20, 0, 1), 0);
    ForgetWrites();
    Receive(Cts(3, 1, 0x18));                      // another node
    Receive(ControlFrom(0x17, 0x11, 3, 1, 0x01));  // another PGN
    Receive(Abort(1, 0x18));                       // another node's Abort
    Receive(Eom());                                // before the last packet
    EXPECT_EQ(WriteCalls(), 0);
    EXPECT_EQ(Session(0).State, CmTxState::WaitCts);
    Receive(Abort(2));
    EXPECT_EQ(Session(0).State, CmTxState::Free);
    EXPECT_EQ(ClientData[0].J1939.TransportSendFailed, 1);
}

TEST_F(CmTx, RtsFromOurReceiverOpensAReceptionBesideTheTransfer) {
    ASSERT_EQ(SendTo(0x17, 20), 0);
    ForgetWrites();
    Receive({0x1C, 0xEC, 0x80, 0x17, 0x10, 0x14, 0x00, 0x03, 0x10, 0x00, 0xEF, 0x00});
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{0x1C, 0xEC, 0x17, 0x80, 0x11, 0x03, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00}));
    EXPECT_EQ(Session(0).State, CmTxState::WaitCts);
    EXPECT_EQ(ConnectData[0].AddressSlots[0].Transport.CmRx[0].State, CmRxState::Receiving);
}

TEST_F(CmTx, ReleasedAddressAbortsEveryOpenSessionLostOneEndsSilently) {
    AddressSlot& slot = ConnectData[0].AddressSlots[0];
    ASSERT_EQ(SendTo(0x17, 20, 0, 1), 0);
    Receive({0x1C, 0xEC, 0x80, 0x30, 0x10, 0x14, 0x00, 0x03, 0x10, 0x00, 0xEF, 0x00});  // RTS from 48
    ForgetWrites();
    StopSlotTransfers(0, slot, SlotStop::Released);
    std::vector<Bytes> frames = Written();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Bytes{0x1C, 0xEC, 0x17, 0x80, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}));
    EXPECT_EQ(frames[1], (Bytes{0x1C, 0xEC, 0x30, 0x80, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}));
    EXPECT_EQ(Session(0).State, CmTxState::Free);
    EXPECT_EQ(slot.Transport.CmRx[0].State, CmRxState::Idle);
    EXPECT_EQ(ClientData[0].J1939.CmTxPending, 0);

    ASSERT_EQ(SendTo(0x17, 20), 0);
    ForgetWrites();
    StopSlotTransfers(0, slot, SlotStop::Lost);
    EXPECT_EQ(WriteCalls(), 0);
    EXPECT_EQ(Session(0).State, CmTxState::Free);
}

TEST_F(CmTx, ClientLeavingASharedAddressEndsOnlyItsTransfers) {
    AddClient(1);
    AddressSlot& slot = Hold(0, 0x80, {0, 1});
    ASSERT_EQ(SendTo(0x17, 20, 0, 1), 0);
    ASSERT_EQ(Send(TxMessage(kPgn, 0x06, 0x80, 0x18, 20), 0, 1, 1), 0);
    ForgetWrites();
    StopClientTransfers(0, slot, 0);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0][2], 0x17);  // the Abort goes to client 0's receiver only
    EXPECT_EQ(Session(0).State, CmTxState::Free);
    EXPECT_EQ(Session(1).State, CmTxState::WaitCts);
    EXPECT_EQ(ClientData[1].J1939.CmTxPending, 1);
}

}  // namespace
}  // namespace tptest
