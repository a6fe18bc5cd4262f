// Broadcast transmission, frame by frame and tick by tick.
#include "transport_fixture.h"

namespace tptest {
namespace {

constexpr uint32_t kPgn = 0x00FECA;  // DM1

class BamTx : public TransportTest {
  protected:
    void SetUp() override {
        TransportTest::SetUp();
        Hold(0, 0x80, {0});
    }
};

TEST_F(BamTx, NineBytesGoOutAsAnnounceAndTwoPacketsEverySecondTick) {
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 9)), 0);
    EXPECT_EQ(WriteCalls(), 0);  // nothing is sent during the call
    Tick();
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{
                                0x1C, 0xEC, 0xFF, 0x80,  // priority 7, TP.CM, to global, from 128
                                0x20,                    // BAM
                                0x09, 0x00,              // 9 bytes
                                0x02,                    // 2 packets
                                0xFF,                    // reserved
                                0xCA, 0xFE, 0x00,        // PGN
                            }));
    Tick();
    EXPECT_EQ(Written().size(), 1u);  // 62 ms between frames, not 31
    Tick();
    ASSERT_EQ(Written().size(), 2u);
    EXPECT_EQ(Written()[1], (Bytes{
                                0x1C, 0xEB, 0xFF, 0x80,  // priority 7, TP.DT, to global, from 128
                                0x01,                    // packet 1
                                1, 2, 3, 4, 5, 6, 7,     // data bytes 1..7
                            }));
    Tick(2);
    ASSERT_EQ(Written().size(), 3u);
    EXPECT_EQ(Written()[2], (Bytes{
                                0x1C, 0xEB, 0xFF, 0x80,        // TP.DT
                                0x02,                          // packet 2
                                8, 9,                          // data bytes 8 and 9
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // padding
                            }));
    Tick(10);
    EXPECT_EQ(Written().size(), 3u);
    EXPECT_EQ(ConnectData[0].AddressSlots[0].Transport.BamTx.State, BamTxState::Idle);
    for (const fake::Call& call : fake::Fake().CallsOf("PassThruWriteMsgs")) {
        EXPECT_EQ(call.args, (std::vector<uint32_t>{kChannel, 1, 0}));             // one frame per call, time-out 0
        EXPECT_EQ(call.messages[0].TxFlags, static_cast<uint32_t>(CAN_29BIT_ID));  // client 0's tag
    }
}

TEST_F(BamTx, FourteenBytesNeedNoPaddingAnd1785BytesMake255Packets) {
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 14)), 0);
    Tick(5);
    ASSERT_EQ(Written().size(), 3u);
    EXPECT_EQ(Written()[0][7], 0x02);  // packet count
    EXPECT_EQ(Written()[2], (Bytes{0x1C, 0xEB, 0xFF, 0x80, 0x02, 8, 9, 10, 11, 12, 13, 14}));

    ForgetWrites();
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 1785)), 0);
    Tick(1 + 2 * 255);
    std::vector<Bytes> frames = Written();
    ASSERT_EQ(frames.size(), 256u);
    EXPECT_EQ(frames[0], (Bytes{0x1C, 0xEC, 0xFF, 0x80, 0x20, 0xF9, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}));
    for (int p = 1; p <= 255; ++p) {
        ASSERT_EQ(frames[p][4], p);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(frames[p][5 + i], static_cast<uint8_t>((p - 1) * 7 + i + 1));
    }
}

TEST_F(BamTx, GlobalOrBroadcastFlagGoesAsBam) {
    // How-to-send bit 7 clear but destination global: a broadcast.
    ASSERT_EQ(Send(TxMessage(kPgn, 0x06, 0x80, 0xFF, 10)), 0);
    Tick();
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0][4], 0x20);
    Tick(4);
    ForgetWrites();
    // Bit 7 set with a specific destination: a broadcast to the global address.
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0x17, 10)), 0);
    Tick();
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0][2], 0xFF);
    EXPECT_EQ(ClientData[0].Traffic.LastTxMessage[3], 0x87);
    EXPECT_EQ(ClientData[0].Traffic.LastTxMessage[5], 0xFF);
}

TEST_F(BamTx, TheAnnounceCarriesThePgnAsJ1939DefinesIt) {
    struct Case {
        const char* what;
        Bytes pgnGiven;  // the 3 PGN bytes of the transmit layout
        Bytes pgnSent;   // bytes 9..11 of the TP.CM_BAM
    } cases[] = {
        {"PDU1: PS is no part of the PGN", {0x17, 0xEF, 0x00}, {0x00, 0xEF, 0x00}},
        {"PDU2: group extension kept", {0xCA, 0xFE, 0x00}, {0xCA, 0xFE, 0x00}},
        {"only the data page of the third byte", {0xCA, 0xFE, 0xFF}, {0xCA, 0xFE, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetWrites();
        Bytes m = TxMessage(0, 0x86, 0x80, 0xFF, 9);
        std::copy(c.pgnGiven.begin(), c.pgnGiven.end(), m.begin());
        ASSERT_EQ(Send(m), 0);
        Tick(5);
        ASSERT_EQ(Written().size(), 3u);
        Bytes announce = {0x1C, 0xEC, 0xFF, 0x80,  // priority 7, TP.CM, to global, from 128
                          0x20,                    // BAM
                          0x09, 0x00,              // 9 bytes
                          0x02,                    // 2 packets
                          0xFF};                   // reserved
        announce.insert(announce.end(), c.pgnSent.begin(), c.pgnSent.end());
        EXPECT_EQ(Written()[0], announce);
    }
}

TEST_F(BamTx, OneBroadcastPerAddressAnotherAddressRunsInParallel) {
    Hold(1, 0x81, {0});
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 10)), 0);
    EXPECT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 10)), ERR_TX_QUEUE_FULL);
    EXPECT_STREQ(ReadLastError().text, "J1939 BAM busy sending, can only send 1 at a time");
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x81, 0xFF, 10)), 0);
    Tick();
    ASSERT_EQ(Written().size(), 2u);
    EXPECT_EQ(Written()[0][3], 0x80);
    EXPECT_EQ(Written()[1][3], 0x81);
}

TEST_F(BamTx, SourceAddressMustBeProtected) {
    EXPECT_EQ(Send(TxMessage(kPgn, 0x86, 0x33, 0xFF, 10)), ERR_ADDRESS_NEVER_CLAIMED);
    EXPECT_STREQ(ReadLastError().text, "BAM: Need to protect a J1939 Address, no TX allowed");
    ClientData[0].J1939.AddressRequested = 1;
    EXPECT_EQ(Send(TxMessage(kPgn, 0x06, 0x33, 0x17, 10)), ERR_ADDRESS_LOST);  // connection mode too
    EXPECT_STREQ(ReadLastError().text, "BAM: J1939 Address has been lost, no TX allowed");
    AddClient(1);  // a client that is no member of the slot of 0x80
    EXPECT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 10), 0, 0, 1), ERR_ADDRESS_NEVER_CLAIMED);
    ConnectData[0].IsAppPacketizingIncomingMsgs = 1;
    EXPECT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 10)), ERR_MESSAGE_TOO_LONG);
    EXPECT_STREQ(ReadLastError().text, "App is packetizing, message to long for state");
    EXPECT_EQ(WriteCalls(), 0);
}

TEST_F(BamTx, NotificationNumbersCountUpAndWrapAfter127) {
    ClientData[0].Traffic.TxMessageNumber = 127;
    EXPECT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 10), 1), 127);
    EXPECT_EQ(ClientData[0].Traffic.TxMessageNumber, 1);
    EXPECT_EQ(ConnectData[0].AddressSlots[0].Transport.BamTx.MessageNumber, 127);
}

TEST_F(BamTx, RefusedFrameEndsTheTransfer) {
    LogCapture log;
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 20), 0, 1), 0);
    EXPECT_EQ(ClientData[0].J1939.BamTxPending, 1);
    Tick();
    fake::Fake().FailNext("PassThruWriteMsgs", ERR_FAILED);
    Tick(2);
    EXPECT_TRUE(log.Has("Sending next BAM msg failed 7"));
    EXPECT_EQ(ClientData[0].J1939.BamTxPending, 0);
    EXPECT_EQ(ClientData[0].J1939.TransportSendFailed, 1);
    Tick(10);
    EXPECT_EQ(Written().size(), 2u);  // the announce and the refused packet
}

TEST_F(BamTx, StopBeforeTheFirstFrameEndsIt) {
    ASSERT_EQ(Send(TxMessage(kPgn, 0x86, 0x80, 0xFF, 20), 1, 1), 1);
    StopSlotTransfers(0, ConnectData[0].AddressSlots[0], SlotStop::Lost);
    EXPECT_EQ(ClientData[0].J1939.BamTxPending, 0);
    EXPECT_EQ(ClientData[0].J1939.TransportSendFailed, 1);
    EXPECT_EQ(ConnectData[0].AddressSlots[0].Transport.BamTx.MessageNumber, 0);  // its failure was notified
    Tick(5);
    EXPECT_EQ(WriteCalls(), 0);
}

}  // namespace
}  // namespace tptest
