// Peers that break the rules: the transport stays sound, bounded, and keeps
// serving lawful traffic.
#include "transport_fixture.h"

namespace tptest {
namespace {

class Hostile : public TransportTest {
  protected:
    void SetUp() override {
        TransportTest::SetUp();
        Hold(0, 0x80, {0});
    }
    static int OpenBroadcasts() {
        int n = 0;
        for (const BamRxSession& rx : ConnectData[0].BamRx) n += rx.State != BamRxState::Free;
        return n;
    }
    // A lawful 9-byte broadcast from 0x44 still completes.
    static void ExpectLawfulBroadcastCompletes() {
        for (BamRxSession& rx : ConnectData[0].BamRx) rx.State = BamRxState::Free;
        Receive({0x18, 0xEC, 0xFF, 0x44, 0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00});
        Receive({0x18, 0xEB, 0xFF, 0x44, 0x01, 1, 2, 3, 4, 5, 6, 7});
        EXPECT_EQ(OpenBroadcasts(), 1);
        Receive({0x18, 0xEB, 0xFF, 0x44, 0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(OpenBroadcasts(), 0);
    }
};

TEST_F(Hostile, MalformedBroadcastAnnouncementsOpenNothing) {
    struct Case {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"1786 bytes", {0x18, 0xEC, 0xFF, 0x22, 0x20, 0xFA, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}},
        {"65535 bytes", {0x18, 0xEC, 0xFF, 0x22, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0x00}},
        {"8 bytes", {0x18, 0xEC, 0xFF, 0x22, 0x20, 0x08, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}},
        {"0 packets", {0x18, 0xEC, 0xFF, 0x22, 0x20, 0x14, 0x00, 0x00, 0xFF, 0xCA, 0xFE, 0x00}},
        {"packet count too high", {0x18, 0xEC, 0xFF, 0x22, 0x20, 0x14, 0x00, 0x04, 0xFF, 0xCA, 0xFE, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Receive(c.frame), 1);
        EXPECT_EQ(OpenBroadcasts(), 0);
    }
    EXPECT_EQ(WriteCalls(), 0);
    ExpectLawfulBroadcastCompletes();
}

TEST_F(Hostile, ShortOrForeignFramesAreNotRead) {
    struct Case {
        const char* name;
        Bytes frame;
        uint32_t length;  // ExtraDataIndex
        int consumed;
    } cases[] = {
        {"TP.CM with 7 data bytes", {0x18, 0xEC, 0xFF, 0x22, 0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, 11, 1},
        {"TP.DT with 1 data byte", {0x18, 0xEB, 0xFF, 0x22, 0x01, 0, 0, 0, 0, 0, 0, 0}, 5, 1},
        {"identifier only", {0x18, 0xEC, 0xFF, 0x22, 0, 0, 0, 0, 0, 0, 0, 0}, 4, 1},
        {"no identifier", {0x18, 0xEC, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0},
        {"indication", {0x18, 0xEC, 0xFF, 0x22, 0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, 0, 0},
        {"data page 1", {0x19, 0xEC, 0xFF, 0x22, 0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, 12, 0},
        {"extended data page", {0x1A, 0xEC, 0xFF, 0x22, 0x20, 0x09, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}, 12, 0},
        {"another PGN", {0x18, 0xEA, 0xFF, 0x22, 0x00, 0xEE, 0x00, 0, 0, 0, 0, 0}, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PASSTHRU_MSG msg = Frame(c.frame);
        msg.ExtraDataIndex = c.length;
        EXPECT_EQ(OnTransportFrame(0, msg), c.consumed);
        EXPECT_EQ(OpenBroadcasts(), 0);
    }
}

TEST_F(Hostile, FloodOfAnnouncementsFromEverySourceStaysBounded) {
    for (int source = 0; source < 256; ++source)
        Receive({0x18, 0xEC, 0xFF, static_cast<uint8_t>(source), 0x20, 0xF9, 0x06, 0xFF, 0xFF, 0xCA, 0xFE, 0x00});
    EXPECT_EQ(OpenBroadcasts(), kBamRxSessions);
    for (int source = 0; source < 256; ++source)
        Receive({0x18, 0xEC, 0x80, static_cast<uint8_t>(source), 0x10, 0xF9, 0x06, 0xFF, 0x10, 0x00, 0xEF, 0x00});
    int open = 0;
    for (const CmRxSession& rx : ConnectData[0].AddressSlots[0].Transport.CmRx) open += rx.State != CmRxState::Idle;
    EXPECT_EQ(open, kCmRxSessions);
    Tick(25);  // the flood times out
    ExpectLawfulBroadcastCompletes();
}

TEST_F(Hostile, AbortsAndStrayDataInEveryStateCorruptNothing) {
    Bytes abort = {0x18, 0xEC, 0x80, 0x17, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00};
    Bytes cts = {0x18, 0xEC, 0x80, 0x17, 0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00};
    Bytes eom = {0x18, 0xEC, 0x80, 0x17, 0x13, 0x14, 0x00, 0x03, 0xFF, 0x00, 0xEF, 0x00};
    Bytes data = {0x18, 0xEB, 0x80, 0x17, 0x01, 1, 2, 3, 4, 5, 6, 7};
    // No transfer open at all.
    for (const Bytes& f : {abort, cts, eom, data}) EXPECT_EQ(Receive(f), 1);
    EXPECT_EQ(WriteCalls(), 0);
    // Our transfer to 23 in each of its states.
    const CmTxSession& tx = ConnectData[0].AddressSlots[0].Transport.CmTx[0];
    ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20)), 0);
    Receive(data);  // data from the receiver of our transfer: no reception, ignored
    EXPECT_EQ(tx.State, CmTxState::WaitCts);
    Receive(cts);
    EXPECT_EQ(tx.State, CmTxState::WaitCts);
    Receive(abort);
    EXPECT_EQ(tx.State, CmTxState::Free);
    ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20)), 0);
    Receive({0x18, 0xEC, 0x80, 0x17, 0x11, 0x03, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    EXPECT_EQ(tx.State, CmTxState::WaitEom);
    Receive(abort);
    EXPECT_EQ(tx.State, CmTxState::Free);
    // Unknown control bytes addressed to a running transmission are logged and ignored.
    LogCapture log;
    ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, 0x17, 20)), 0);
    Receive({0x18, 0xEC, 0x80, 0x17, 0x42, 0, 0, 0, 0, 0x00, 0xEF, 0x00});
    EXPECT_TRUE(log.Has("  Received unknow CM message for TX 66"));
    EXPECT_EQ(tx.State, CmTxState::WaitCts);
    ExpectLawfulBroadcastCompletes();
}

// Many pseudo-random transport frames, lawful and not, from a few nodes to
// our address, to the global address and as loopbacks, with ticks between:
// every session keeps its counters inside its buffer, and lawful traffic
// still works afterwards. Under the sanitizers this also proves that no
// frame reads or writes outside a buffer.
TEST_F(Hostile, PseudoRandomFramesKeepEverySessionInBounds) {
    Hold(1, 0x81, {0});
    ASSERT_EQ(Send(TxMessage(0x00EF00, 0x06, 0x80, 0x22, 100)), 0);
    ASSERT_EQ(Send(TxMessage(0x00FECA, 0x86, 0x81, 0xFF, 100)), 0);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    const uint8_t controls[] = {0x10, 0x11, 0x13, 0x20, 0xFF, 0x42};
    const uint8_t addresses[] = {0x80, 0x81, 0xFF, 0x22, 0x23};
    for (int i = 0; i < 20000; ++i) {
        bool data = next() & 1;
        const uint8_t pf = data ? J1939_PF_TP_DT : J1939_PF_TP_CM;
        Bytes f = {0x18, pf, addresses[next() % 5], addresses[next() % 5]};
        for (int b = 0; b < 8; ++b) f.push_back(next());
        if (!data) f[4] = controls[next() % 6];
        if (!data && (next() & 1)) {  // often a size that matches its packet count
            int size = next() % 3 == 0 ? next() * 7 : next() % 40;
            f[5] = static_cast<uint8_t>(size);
            f[6] = static_cast<uint8_t>(size >> 8);
            f[7] = static_cast<uint8_t>(PacketCount(size));
        }
        if (data) f[4] = static_cast<uint8_t>(next() % 8);
        Receive(f, (next() % 8) == 0, next() % 16);
        if (i % 50 == 0) Tick();
    }
    for (const BamRxSession& rx : ConnectData[0].BamRx) {
        if (rx.State == BamRxState::Free) continue;
        EXPECT_LE(rx.Size, J1939_TP_MAX_SIZE);
        EXPECT_LE(rx.Received, rx.Packets);
        EXPECT_EQ(rx.Packets, PacketCount(rx.Size));
    }
    for (const AddressSlot& slot : ConnectData[0].AddressSlots) {
        const TransportFields& t = slot.Transport;
        for (const CmRxSession& rx : t.CmRx) {
            if (rx.State == CmRxState::Idle) continue;
            EXPECT_LE(rx.Size, J1939_TP_MAX_SIZE);
            EXPECT_LE(rx.ReceivedCount, rx.Packets);
            EXPECT_LE(rx.WindowEnd, rx.Packets);
        }
        for (const CmTxSession& tx : t.CmTx) {
            if (tx.State != CmTxState::Free) {
                EXPECT_LE(tx.Sequence, PacketCount(tx.Length));
            }
        }
    }
    Tick(50);  // everything left open times out
    ExpectLawfulBroadcastCompletes();
}

}  // namespace
}  // namespace tptest
