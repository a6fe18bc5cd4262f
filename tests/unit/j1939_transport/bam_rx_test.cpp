// Broadcast reception: announcements, packets in order, gaps, repeats and
// stalls.
#include "transport_fixture.h"

namespace tptest {
namespace {

// TP.CM_BAM from `source`: `size` bytes of PGN 0x00FECA.
Bytes Announce(uint8_t source, int size, int packets = -1) {
    if (packets < 0) packets = PacketCount(size);
    return {0x18,
            0xEC,
            0xFF,
            source,  // priority 6, TP.CM, to global
            0x20,    // BAM
            static_cast<uint8_t>(size),
            static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(packets),
            0xFF,  // reserved
            0xCA,
            0xFE,
            0x00};  // PGN
}

// TP.DT packet `seq` from `source` with the bytes seq*10+1 .. seq*10+7.
Bytes Packet(uint8_t source, uint8_t seq) {
    Bytes f = {0x18, 0xEB, 0xFF, source, seq};
    for (int i = 1; i <= 7; ++i) f.push_back(static_cast<uint8_t>(seq * 10 + i));
    return f;
}

class BamRx : public TransportTest {
  protected:
    void SetUp() override {
        TransportTest::SetUp();
        Hold(0, 0x80, {0});
    }
    static const BamRxSession& Session(int i) { return ConnectData[0].BamRx[i]; }
    static int OpenSessions() {
        int n = 0;
        for (const BamRxSession& rx : ConnectData[0].BamRx) n += rx.State == BamRxState::Receiving;
        return n;
    }
};

TEST_F(BamRx, PacketsInOrderCompleteTheMessage) {
    EXPECT_EQ(Receive(Announce(0x22, 20)), 1);
    ASSERT_EQ(Session(0).State, BamRxState::Receiving);
    EXPECT_EQ(Session(0).Source, 0x22);
    EXPECT_EQ(Receive(Packet(0x22, 1)), 1);
    EXPECT_EQ(Receive(Packet(0x22, 2)), 1);
    EXPECT_EQ(Session(0).Received, 2);
    const uint8_t* data = Session(0).Data;
    EXPECT_EQ(Bytes(data, data + 14), (Bytes{11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27}));
    EXPECT_EQ(Receive(Packet(0x22, 3)), 1);
    EXPECT_EQ(Session(0).State, BamRxState::Free);
    EXPECT_EQ(WriteCalls(), 0);  // a broadcast is never answered
}

TEST_F(BamRx, GapOrRepeatDropsTheReception) {
    LogCapture log;
    struct Case {
        const char* name;
        std::vector<uint8_t> sequence;
    } cases[] = {
        {"gap", {1, 3}},
        {"repeat", {1, 1}},
        {"start at 2", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receive(Announce(0x22, 20));
        for (uint8_t seq : c.sequence) Receive(Packet(0x22, seq));
        EXPECT_EQ(OpenSessions(), 0);
        EXPECT_TRUE(log.Has("   BAM RX Sequence number error " + std::to_string(c.sequence.back())));
        // The packet after the error finds no reception: nothing is stored.
        Receive(Packet(0x22, static_cast<uint8_t>(c.sequence.back() + 1)));
        EXPECT_EQ(OpenSessions(), 0);
    }
}

TEST_F(BamRx, SequenceZeroIsIgnoredAndTheReceptionGoesOn) {
    Receive(Announce(0x22, 20));
    Receive(Packet(0x22, 1));
    Receive(Packet(0x22, 0));
    ASSERT_EQ(Session(0).State, BamRxState::Receiving);
    EXPECT_EQ(Session(0).Received, 1);
    Receive(Packet(0x22, 2));
    Receive(Packet(0x22, 3));
    EXPECT_EQ(OpenSessions(), 0);
}

TEST_F(BamRx, StallOf750MsEndsTheReception) {
    LogCapture log;
    Receive(Announce(0x22, 20));
    Tick(24);  // 744 ms
    Receive(Packet(0x22, 1));
    Tick(24);
    EXPECT_EQ(OpenSessions(), 1);  // each packet restarts the wait
    Tick();                        // 775 ms since packet 1
    EXPECT_EQ(OpenSessions(), 0);
    EXPECT_TRUE(log.Has("   BAM RX timeout: Source 34"));
}

TEST_F(BamRx, NewAnnouncementRestartsTheSendersReception) {
    Receive(Announce(0x22, 20));
    Receive(Packet(0x22, 1));
    Receive(Announce(0x22, 9));
    EXPECT_EQ(OpenSessions(), 1);
    EXPECT_EQ(Session(0).Size, 9);
    EXPECT_EQ(Session(0).Received, 0);
    Receive(Packet(0x22, 1));
    Receive(Packet(0x22, 2));
    EXPECT_EQ(OpenSessions(), 0);
}

TEST_F(BamRx, TenReceptionsAtOnceTheEleventhIsIgnored) {
    for (uint8_t source = 1; source <= 11; ++source) Receive(Announce(source, 20));
    EXPECT_EQ(OpenSessions(), 10);
    for (const BamRxSession& rx : ConnectData[0].BamRx) EXPECT_NE(rx.Source, 11);
    // A session silent past the time-out (by the adapter's clock) makes room.
    PASSTHRU_MSG late = Frame(Announce(11, 20));
    late.Timestamp = 751000;
    OnTransportFrame(0, late);
    EXPECT_EQ(OpenSessions(), 10);
    EXPECT_EQ(Session(0).Source, 11);
}

TEST_F(BamRx, ReassembledOncePerConnectionWithoutAnyAddress) {
    ResetAddressSlot(ConnectData[0].AddressSlots[0]);
    Hold(3, 0x90, {0});
    Hold(4, 0x91, {0});
    Receive(Announce(0x22, 9));
    EXPECT_EQ(OpenSessions(), 1);
    // Aged once per connection and tick, not once per used slot: open at
    // 744 ms, ended at 775 ms.
    Tick(24);
    EXPECT_EQ(OpenSessions(), 1);
    Tick();
    EXPECT_EQ(OpenSessions(), 0);

    // A listening client on a connection where no address is held.
    ResetAddressSlots(0);
    EXPECT_EQ(Receive(Announce(0x22, 9)), 1);
    EXPECT_EQ(OpenSessions(), 1);
    EXPECT_EQ(Receive(Packet(0x22, 1)), 1);
    EXPECT_EQ(Receive(Packet(0x22, 2)), 1);
    EXPECT_EQ(OpenSessions(), 0);
}

// A listening client holds no address: its receptions age all the same,
// each on its own.
TEST_F(BamRx, EachReceptionAgesOnItsOwnWithoutAnyAddress) {
    LogCapture log;
    ResetAddressSlots(0);
    Receive(Announce(0x22, 20));
    Tick(12);
    Receive(Announce(0x33, 20));
    Tick(13);  // 775 ms after the first announcement, 403 ms after the second
    EXPECT_EQ(OpenSessions(), 1);
    EXPECT_TRUE(log.Has("   BAM RX timeout: Source 34"));
    EXPECT_EQ(Receive(Packet(0x22, 1)), 1);  // taken, and stored nowhere
    EXPECT_EQ(OpenSessions(), 1);
    Tick(12);
    EXPECT_EQ(OpenSessions(), 0);
    EXPECT_TRUE(log.Has("   BAM RX timeout: Source 51"));
}

TEST_F(BamRx, ApplicationPacketizingLeavesTransportFramesAlone) {
    ConnectData[0].IsAppPacketizingIncomingMsgs = 1;
    EXPECT_EQ(Receive(Announce(0x22, 20)), 0);
    EXPECT_EQ(OpenSessions(), 0);
}

}  // namespace
}  // namespace tptest
