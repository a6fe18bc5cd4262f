// Connection-mode reception: CTS windows, retransmission of missing packets,
// acknowledgment, time-outs and the echo reception of our own transfers.
#include "transport_fixture.h"

namespace tptest {
namespace {

// RTS from `from` to 128 for PGN 0x00EF00.
Bytes Rts(uint8_t from, int size, uint8_t perCts = 0x10, int packets = -1) {
    if (packets < 0) packets = PacketCount(size);
    return {0x18,
            0xEC,
            0x80,
            from,  // priority 6, TP.CM, to 128
            0x10,  // RTS
            static_cast<uint8_t>(size),
            static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(packets),
            perCts,  // packets per CTS
            0x00,
            0xEF,
            0x00};  // PGN
}
Bytes Data(uint8_t from, uint8_t seq, uint8_t to = 0x80) {
    Bytes f = {0x18, 0xEB, to, from, seq};
    for (int i = 1; i <= 7; ++i) f.push_back(static_cast<uint8_t>(seq + i));
    return f;
}
// What the driver answers: a TP.CM from 128 to `to`.
Bytes Answer(uint8_t to, Bytes data) {
    Bytes f = {0x1C, 0xEC, to, 0x80};
    f.reserve(f.size() + data.size());  // reserved first: GCC 12 reports a false overrun in the insert otherwise
    f.insert(f.end(), data.begin(), data.end());
    return f;
}
Bytes CtsTo(uint8_t to, uint8_t granted, uint8_t next) {
    return Answer(to, {0x11, granted, next, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
}
Bytes AbortTo(uint8_t to, uint8_t reason) { return Answer(to, {0xFF, reason, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00}); }

class CmRx : public TransportTest {
  protected:
    void SetUp() override {
        TransportTest::SetUp();
        Hold(0, 0x80, {0});
    }
    static const CmRxSession& Session(int i) { return ConnectData[0].AddressSlots[0].Transport.CmRx[i]; }
};

TEST_F(CmRx, FortyPacketsInWindowsOf16) {
    Receive(Rts(0x22, 280));
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], (Bytes{
                                0x1C, 0xEC, 0x22, 0x80,  // priority 7, TP.CM, to 34, from 128
                                0x11,                    // CTS
                                0x10,                    // 16 packets
                                0x01,                    // from packet 1
                                0xFF, 0xFF,              // reserved
                                0x00, 0xEF, 0x00,        // PGN
                            }));
    for (uint8_t p = 1; p <= 16; ++p) Receive(Data(0x22, p));
    ASSERT_EQ(Written().size(), 2u);
    EXPECT_EQ(Written()[1], CtsTo(0x22, 16, 17));
    for (uint8_t p = 17; p <= 32; ++p) Receive(Data(0x22, p));
    ASSERT_EQ(Written().size(), 3u);
    EXPECT_EQ(Written()[2], CtsTo(0x22, 8, 33));  // only 8 remain
    for (uint8_t p = 33; p <= 39; ++p) EXPECT_EQ(Receive(Data(0x22, p)), 1);
    EXPECT_EQ(Written().size(), 3u);
    PASSTHRU_MSG last = Frame(Data(0x22, 40));
    TpFrame frame;
    ASSERT_TRUE(ReadTpFrame(last, frame));
    EXPECT_EQ(OnCmData(0, ConnectData[0].AddressSlots[0], frame), 2);  // 2: the message is complete
    ASSERT_EQ(Written().size(), 4u);
    EXPECT_EQ(Written()[3], (Bytes{
                                0x1C, 0xEC, 0x22, 0x80,  // TP.CM to 34
                                0x13,                    // EndOfMsgAck
                                0x18, 0x01,              // 280 bytes
                                0x28,                    // 40 packets
                                0xFF,                    // reserved
                                0x00, 0xEF, 0x00,        // PGN
                            }));
    EXPECT_EQ(Session(0).State, CmRxState::Idle);
    EXPECT_EQ(Session(0).Data[39 * 7], 41);  // packet 40 at offset 273
}

TEST_F(CmRx, PacketsOutOfOrderCompleteOnceAllAreIn) {
    Receive(Rts(0x22, 20));
    ForgetWrites();
    Receive(Data(0x22, 2));
    Receive(Data(0x22, 1));
    EXPECT_EQ(WriteCalls(), 0);
    Receive(Data(0x22, 3));
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0][4], 0x13);
    const uint8_t* d = Session(0).Data;
    EXPECT_EQ(Bytes(d, d + 20), (Bytes{2, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9}));
}

TEST_F(CmRx, MissingPacketIsAskedForAgainThenTheConnectionAborts) {
    Receive(Rts(0x22, 20));
    ForgetWrites();
    Receive(Data(0x22, 1));
    Receive(Data(0x22, 3));  // the end of the window, packet 2 missing
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], CtsTo(0x22, 2, 2));  // retransmission from packet 2
    Receive(Data(0x22, 2));
    ASSERT_EQ(Written().size(), 2u);
    EXPECT_EQ(Written()[1][4], 0x13);  // then the whole message is acknowledged

    Receive(Rts(0x22, 20));
    ForgetWrites();
    for (int attempt = 0; attempt < 3; ++attempt) Receive(Data(0x22, 3));
    std::vector<Bytes> frames = Written();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], CtsTo(0x22, 3, 1));
    EXPECT_EQ(frames[1], CtsTo(0x22, 3, 1));
    EXPECT_EQ(frames[2], AbortTo(0x22, 5));  // retransmit limit
    EXPECT_EQ(Session(0).State, CmRxState::Idle);
}

TEST_F(CmRx, StalledConnectionTimesOutWithReason3) {
    LogCapture log;
    Receive(Rts(0x22, 20));
    Receive(Data(0x22, 1));
    ForgetWrites();
    Tick(40);
    EXPECT_EQ(WriteCalls(), 0);
    Tick();
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], AbortTo(0x22, 3));
    EXPECT_TRUE(log.Has("   CM RX timeout: Source 34"));
}

TEST_F(CmRx, EleventhSimultaneousRtsIsRefusedWithReason1) {
    for (uint8_t from = 1; from <= 10; ++from) Receive(Rts(from, 20));
    ForgetWrites();
    Receive(Rts(11, 20));
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], AbortTo(11, 1));
    // A new RTS from a sender with an open connection restarts it.
    ForgetWrites();
    Receive(Rts(5, 9));
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0], CtsTo(5, 2, 1));
}

TEST_F(CmRx, RtsThatCanNeverCompleteIsRefusedAtOnce) {
    struct Case {
        const char* name;
        Bytes rts;
        uint8_t reason;
    } cases[] = {
        {"1786 bytes", Rts(0x22, 1786, 0x10, 255), 9},
        {"8 bytes", Rts(0x22, 8), 250},
        {"packet count not matching", Rts(0x22, 20, 0x10, 4), 250},
        {"0 packets per CTS", Rts(0x22, 20, 0x00), 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetWrites();
        Receive(c.rts);
        ASSERT_EQ(Written().size(), 1u);
        EXPECT_EQ(Written()[0], AbortTo(0x22, c.reason));
        for (const CmRxSession& rx : ConnectData[0].AddressSlots[0].Transport.CmRx)
            EXPECT_EQ(rx.State, CmRxState::Idle);
    }
}

TEST_F(CmRx, OnlyTheSendersAbortClosesTheReception) {
    Receive(Rts(0x22, 20));
    Receive({0x18, 0xEC, 0x80, 0x23, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00});  // another node
    Receive({0x18, 0xEC, 0x80, 0x22, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEE, 0x00});  // another PGN
    EXPECT_EQ(Session(0).State, CmRxState::Receiving);
    Receive({0x18, 0xEC, 0x80, 0x22, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    EXPECT_EQ(Session(0).State, CmRxState::Idle);
}

TEST_F(CmRx, AbortFromAPeerEndsBothDirectionsWithIt) {
    ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, 0x22, 20)), 0);
    Receive(Rts(0x22, 20));
    const CmTxSession& tx = ConnectData[0].AddressSlots[0].Transport.CmTx[0];
    ASSERT_EQ(tx.State, CmTxState::WaitCts);
    ASSERT_EQ(Session(0).State, CmRxState::Receiving);
    Receive({0x18, 0xEC, 0x80, 0x22, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    EXPECT_EQ(tx.State, CmTxState::Free);
    EXPECT_EQ(Session(0).State, CmRxState::Idle);
}

TEST_F(CmRx, SequenceZeroAndPacketsPastTheMessageAreIgnored) {
    Receive(Rts(0x22, 20));
    ForgetWrites();
    Receive(Data(0x22, 0));
    Receive(Data(0x22, 4));
    Receive(Data(0x22, 255));
    EXPECT_EQ(Session(0).ReceivedCount, 0);
    EXPECT_EQ(WriteCalls(), 0);
    for (uint8_t p = 1; p <= 3; ++p) Receive(Data(0x22, p));
    EXPECT_EQ(Written().size(), 1u);
    EXPECT_EQ(Session(0).State, CmRxState::Idle);
}

TEST_F(CmRx, LoopbackOfOurTransferIsReassembledWithoutAnswers) {
    ClientData[0].Settings.EchoTxMessages = 1;  // the sender wants its echo
    // Our own RTS to 23, as the adapter returns it, with client 0's tag.
    Bytes rts = {0x1C, 0xEC, 0x17, 0x80, 0x10, 0x14, 0x00, 0x03, 0x10, 0x00, 0xEF, 0x00};
    EXPECT_EQ(Receive(rts, true, 0), 1);
    ASSERT_EQ(Session(0).State, CmRxState::Echo);
    EXPECT_EQ(Session(0).Destination, 0x17);
    EXPECT_EQ(Session(0).EchoClient, 0);
    Receive(Data(0x80, 1, 0x17), true);
    Receive(Data(0x80, 0, 0x17), true);  // sequence 0 on the loopback path too
    Receive(Data(0x80, 2, 0x17), true);
    EXPECT_EQ(Session(0).ReceivedCount, 2);
    Receive(Data(0x80, 3, 0x17), true);
    EXPECT_EQ(Session(0).State, CmRxState::Idle);
    EXPECT_EQ(WriteCalls(), 0);  // an echo reception never answers
    // An echo reception that stalls ends without an Abort.
    Receive(rts, true, 0);
    Tick(41);
    EXPECT_EQ(Session(0).State, CmRxState::Idle);
    EXPECT_EQ(WriteCalls(), 0);
}

TEST_F(CmRx, OurTransfersTakeNoReceptionWhenTheirSenderWantsNoEcho) {
    // Eight transfers of ours run, to 1..8; the adapter returns each RTS
    // with client 0's tag. Client 0 has its echo off.
    for (uint8_t to = 1; to <= 8; ++to) {
        ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, to, 20)), 0);
        Receive({0x1C, 0xEC, to, 0x80,  // priority 7, TP.CM, to `to`, from 128
                 0x10,                  // RTS
                 0x14, 0x00,            // 20 bytes
                 0x03,                  // 3 packets
                 0x10,                  // at most 16 per CTS
                 0x00, 0xEF, 0x00},     // PGN
                true, 0);
    }
    for (const CmRxSession& rx : ConnectData[0].AddressSlots[0].Transport.CmRx) EXPECT_EQ(rx.State, CmRxState::Idle);
    // Ten peers open connections to us at once: each gets its CTS.
    ForgetWrites();
    std::vector<Bytes> expected;
    for (uint8_t from = 0x21; from <= 0x2A; ++from) {
        Receive(Rts(from, 20));
        expected.push_back(CtsTo(from, 3, 1));
    }
    EXPECT_EQ(Written(), expected);
}

TEST_F(CmRx, FramesForAnAddressWeDoNotHoldAreConsumedAndIgnored) {
    EXPECT_EQ(Receive({0x18, 0xEC, 0x55, 0x22, 0x10, 0x14, 0x00, 0x03, 0x10, 0x00, 0xEF, 0x00}), 1);
    EXPECT_EQ(WriteCalls(), 0);
    for (const CmRxSession& rx : ConnectData[0].AddressSlots[0].Transport.CmRx) EXPECT_EQ(rx.State, CmRxState::Idle);
}

}  // namespace
}  // namespace tptest
