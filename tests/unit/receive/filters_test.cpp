// The receive filters: state, type and the records of each protocol,
// matched against receive messages built by the receive side.
#include "receive_fixture.h"

namespace rxtest {
namespace {

void AddFilter(int j, const Bytes& record) {
    TrafficClientState& traffic = ClientData[j].Traffic;
    traffic.RPCurrentFilterState = 2;
    for (RxFilterEntry& entry : traffic.Filters) {
        if (entry.InUse != 0) continue;
        entry.InUse = 1;
        std::memcpy(entry.Record, record.data(), record.size());
        return;
    }
    FAIL() << "filter list full";
}

// A J1939 receive message: PGN bytes (PS, PF, DP), priority, source, destination.
Bytes J1939Message(uint8_t ps, uint8_t pf, uint8_t dp, uint8_t source, uint8_t destination, uint8_t priority = 6) {
    return {0, 0, 0, 0, 0, ps, pf, dp, priority, source, destination, 0x11};
}

TEST_F(ReceiveTest, StatesAndTypesDecideEmptyLists) {
    int j = AddClient(KIND_J1708, 0);
    Bytes m = {0, 0, 0, 0, 0, 0x80, 0x01};
    EXPECT_EQ(FilterJ1708(j, m.data()), kFilterReject);  // a new client discards everything
    ClientData[j].Traffic.RPCurrentFilterState = 1;
    EXPECT_EQ(FilterJ1708(j, m.data()), kFilterPass);
    ClientData[j].Traffic.RPCurrentFilterState = 2;  // filtering with an empty list
    EXPECT_EQ(FilterJ1708(j, m.data()), kFilterReject);
    ClientData[j].Traffic.FilterType = 1;
    EXPECT_EQ(FilterJ1708(j, m.data()), kFilterPass);
}

TEST_F(ReceiveTest, J1708FiltersByMid) {
    int j = AddClient(KIND_J1708, 0);
    AddFilter(j, {0x80});  // MID 80
    Bytes mid80 = {0, 0, 0, 0, 0, 0x80, 0x01};
    Bytes mid81 = {0, 0, 0, 0, 0, 0x81, 0x01};
    EXPECT_EQ(FilterJ1708(j, mid80.data()), kFilterPass);
    EXPECT_EQ(FilterJ1708(j, mid81.data()), kFilterReject);
    ClientData[j].Traffic.FilterType = 1;  // exclusive: everything but MID 80
    EXPECT_EQ(FilterJ1708(j, mid80.data()), kFilterReject);
    EXPECT_EQ(FilterJ1708(j, mid81.data()), kFilterPass);
}

TEST_F(ReceiveTest, J1939FilterRecords) {
    int j = AddClient(KIND_J1939, 0);
    AddFilter(j, {0x01,              // compare the PGN
                  0x00, 0xEA, 0x00,  // request PGN (PDU1)
                  0, 0, 0});
    EXPECT_EQ(FilterJ1939(j, J1939Message(0, 0xEA, 0, 0xF9, 0x25).data()), kFilterPass);
    EXPECT_EQ(FilterJ1939(j, J1939Message(0, 0xEA, 0, 0xF9, 0x31).data()), kFilterPass);

    int dest = AddClient(KIND_J1939, 0);
    AddFilter(dest, {0x09,              // PGN and destination
                     0x00, 0xEA, 0x00,  // request PGN
                     0, 0, 0x25});      // destination 25
    EXPECT_EQ(FilterJ1939(dest, J1939Message(0, 0xEA, 0, 0xF9, 0x25).data()), kFilterPass);
    EXPECT_EQ(FilterJ1939(dest, J1939Message(0, 0xEA, 0, 0xF9, 0x31).data()), kFilterReject);
    EXPECT_TRUE(Logged("Filter Match InClusive"));
    EXPECT_TRUE(Logged("Filter No Match ExClusive"));

    int pdu2 = AddClient(KIND_J1939, 0);
    AddFilter(pdu2, {0x01, 0xF1, 0xFE, 0x00, 0, 0, 0});  // PGN FEF1
    EXPECT_EQ(FilterJ1939(pdu2, J1939Message(0xF1, 0xFE, 0, 0, 0xFF).data()), kFilterPass);
    EXPECT_EQ(FilterJ1939(pdu2, J1939Message(0xF2, 0xFE, 0, 0, 0xFF).data()), kFilterReject);
    EXPECT_TRUE(Logged("Not Match F2 PGN 0 254 242"));

    int page = AddClient(KIND_J1939, 0);
    AddFilter(page, {0x01, 0xF1, 0xFE, 0x02, 0, 0, 0});  // data page 2 never matches
    EXPECT_EQ(FilterJ1939(page, J1939Message(0xF1, 0xFE, 0, 0, 0xFF).data()), kFilterReject);
    EXPECT_EQ(FilterJ1939(page, J1939Message(0xF1, 0xFE, 1, 0, 0xFF).data()), kFilterReject);

    int others = AddClient(KIND_J1939, 0);
    AddFilter(others, {0x06, 0, 0, 0, 3, 0x00, 0});  // priority 3 and source 00
    EXPECT_EQ(FilterJ1939(others, J1939Message(0, 0xEA, 0, 0x00, 0x25, 3).data()), kFilterPass);
    EXPECT_EQ(FilterJ1939(others, J1939Message(0, 0xEA, 0, 0x00, 0x25, 6).data()), kFilterReject);
    EXPECT_EQ(FilterJ1939(others, J1939Message(0, 0xEA, 0, 0x01, 0x25, 3).data()), kFilterReject);
}

TEST_F(ReceiveTest, J1939FilterLogLinesAndTheEdpCheck) {
    int j = AddClient(KIND_J1939, 0);
    Bytes edp = J1939Message(0xF1, 0xFE, 0x03, 0, 0xFF);
    EXPECT_EQ(FilterJ1939(j, edp.data()), kFilterReject);
    EXPECT_TRUE(Logged("ClientData[ClientIndex0].RPCurrentFilterState 0"));
    EXPECT_TRUE(Logged("Filter Discard state"));
    ClientData[j].Traffic.RPCurrentFilterState = 1;
    EXPECT_EQ(FilterJ1939(j, edp.data()), kFilterReject);  // before the pass-all state
    EXPECT_TRUE(Logged("Filter EDP and Data Page both set"));
    EXPECT_EQ(FilterJ1939(j, J1939Message(0xF1, 0xFE, 0, 0, 0xFF).data()), kFilterPass);
    EXPECT_TRUE(Logged("Filter PassAll"));
    ClientData[j].Traffic.RPCurrentFilterState = 2;
    ClientData[j].Traffic.FilterType = 1;
    AddFilter(j, {0x01, 0x00, 0xEA, 0x00, 0, 0, 0});
    EXPECT_EQ(FilterJ1939(j, J1939Message(0, 0xEA, 0, 0, 0x25).data()), kFilterReject);
    EXPECT_TRUE(Logged("Filter Match ExClusive"));
    EXPECT_EQ(FilterJ1939(j, J1939Message(0, 0xEB, 0, 0, 0x25).data()), kFilterPass);
    EXPECT_TRUE(Logged("Not Match F1 PGN 0 235"));
}

TEST_F(ReceiveTest, CanFilterRecords) {
    int j = AddClient(KIND_CAN, 0);
    AddFilter(j, {0x00,                      // standard
                  0x00, 0x00, 0x07, 0xFF,    // mask
                  0x00, 0x00, 0x01, 0x23});  // header 0x123
    Bytes id123 = {0, 0, 0, 0, 0, 0x00, 0x01, 0x23, 0x55};
    Bytes id124 = {0, 0, 0, 0, 0, 0x00, 0x01, 0x24, 0x55};
    Bytes id923 = {0, 0, 0, 0, 0, 0x00, 0x09, 0x23, 0x55};  // above 11 bits: the mask keeps 3 bits
    EXPECT_EQ(FilterCAN(j, id123.data(), 9), kFilterPass);
    EXPECT_EQ(FilterCAN(j, id124.data(), 9), kFilterReject);
    EXPECT_EQ(FilterCAN(j, id923.data(), 9), kFilterPass);

    int ext = AddClient(KIND_CAN, 0);
    AddFilter(ext, {0x01,                    // extended
                    0x1F, 0xFF, 0x00, 0x00,  // mask: the upper identifier bytes
                    0x18, 0xDA, 0x00, 0x00});
    Bytes match = {0, 0, 0, 0, 0, 0x01, 0x18, 0xDA, 0xF1, 0x10};
    Bytes other = {0, 0, 0, 0, 0, 0x01, 0x18, 0xDB, 0xF1, 0x10};
    EXPECT_EQ(FilterCAN(ext, match.data(), 10), kFilterPass);
    EXPECT_EQ(FilterCAN(ext, other.data(), 10), kFilterReject);
}

TEST_F(ReceiveTest, J1850FiltersTheFirstThreeBytesUnderMasks) {
    int j = AddClient(KIND_J1850_104K, 0);
    AddFilter(j, {0x00, 0xFF, 0x00,  // masks: only the second byte
                  0x00, 0x6A, 0x00});
    Bytes yes = {0, 0, 0, 0, 0, 0, 1, 0x68, 0x6A, 0xF1, 0x01};
    Bytes no = {0, 0, 0, 0, 0, 0, 1, 0x68, 0x6B, 0xF1, 0x01};
    EXPECT_EQ(FilterJ1850(j, yes.data(), 11), kFilterPass);
    EXPECT_EQ(FilterJ1850(j, no.data(), 11), kFilterReject);
}

// A record that reaches past a short message decides by the message's own
// bytes: what an earlier message left in the slot (here one that was not
// queued, so its slot is built over) changes nothing.
struct ShortMessageCase {
    const char* what;
    int32_t kind;
    Bytes record;
    PASSTHRU_MSG earlier;  // not queued: its bytes stay in the slot
    PASSTHRU_MSG shorter;
    bool passes;
};

TEST_F(ReceiveTest, RecordsReachingPastAShortMessageCompareOnlyItsBytes) {
    const Bytes extended123 = {0x01,                     // extended record on standard frames
                               0xFF, 0xFF, 0xFF, 0xFF,   // mask
                               0x01, 0x23, 0xAA, 0xBB};  // identifier 0x123, then data AA BB
    const Bytes j1850 = {0xFF, 0xFF, 0x00,               // masks: the first two bytes
                         0x68, 0x6A, 0x00};
    const ShortMessageCase cases[] = {
        {"no data after 0x124 AA BB", KIND_CAN, extended123, Rx(CAN, {0, 0, 0x01, 0x24, 0xAA, 0xBB}),
         Rx(CAN, {0, 0, 0x01, 0x23}), false},
        {"no data after 0x124 00 00", KIND_CAN, extended123, Rx(CAN, {0, 0, 0x01, 0x24, 0x00, 0x00}),
         Rx(CAN, {0, 0, 0x01, 0x23}), false},
        {"one byte after 0x124 AA BB", KIND_CAN, extended123, Rx(CAN, {0, 0, 0x01, 0x24, 0xAA, 0xBB}),
         Rx(CAN, {0, 0, 0x01, 0x23, 0xAA}), false},
        {"the whole frame", KIND_CAN, extended123, Rx(CAN, {0, 0, 0x01, 0x24, 0x00, 0x00}),
         Rx(CAN, {0, 0, 0x01, 0x23, 0xAA, 0xBB}), true},
        // A J1850 loopback is an echo, not queued while echo is off: it leaves
        // the bytes that the record would match.
        {"J1850 of 1 byte after 68 6A F1", KIND_J1850_104K, j1850, Loopback(15, J1850VPW, {0x68, 0x6A, 0xF1}),
         Rx(J1850VPW, {0x68}), false},
        {"J1850 of 2 bytes", KIND_J1850_104K, j1850, Rx(J1850VPW, {0x68, 0x6B, 0xF1}), Rx(J1850VPW, {0x68, 0x6A}),
         true},
    };
    for (const ShortMessageCase& c : cases) {
        int j = AddClient(c.kind, 0);
        AddFilter(j, c.record);
        ASSERT_EQ(DeliverToClient(j, c.earlier), 0) << c.what;
        EXPECT_EQ(DeliverToClient(j, c.shorter), c.passes ? 1 : 0) << c.what;
    }
}

TEST_F(ReceiveTest, Iso15765PassesEveryIso15765MessageWhileFiltering) {
    int j = AddClient(KIND_ISO15765, 0);
    Bytes m = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0xE8, 0, 0x41};
    EXPECT_EQ(FilterISO15765(j, m.data(), ISO15765), kFilterReject);
    AddFilter(j, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x07, 0xE0, 0x00});  // a different id
    EXPECT_EQ(FilterISO15765(j, m.data(), ISO15765), kFilterPass);
    EXPECT_EQ(FilterISO15765(j, m.data(), ISO15765_PS), kFilterPass);
}

// With all 64 entries in use the scan ends at the table's end.
TEST_F(ReceiveTest, AFullListIsScannedToItsEndAndNoFurther) {
    int j = AddClient(KIND_J1708, 0);
    for (int i = 0; i < kMaxRxFilters; ++i) AddFilter(j, {static_cast<uint8_t>(i)});
    Bytes last = {0, 0, 0, 0, 0, 63, 0x01};
    Bytes none = {0, 0, 0, 0, 0, 64, 0x01};
    EXPECT_EQ(FilterJ1708(j, last.data()), kFilterPass);
    EXPECT_EQ(FilterJ1708(j, none.data()), kFilterReject);
}

// Each client of a channel gets a message through its own filter.
TEST_F(ReceiveTest, DeliveryAppliesEachClientsOwnFilter) {
    int a = AddClient(KIND_J1708, 0);
    int b = AddClient(KIND_J1708, 0);
    AddFilter(a, {0x80});
    AddFilter(b, {0x81});
    Queue(Rx(J1708_PS, {0x80, 0x01, 0x7F}));
    Queue(Rx(J1708_PS, {0x81, 0x01, 0x7E}));
    PollConnection(0);
    EXPECT_EQ(QueueCount(a), 1u);
    EXPECT_EQ(QueueCount(b), 1u);
    EXPECT_EQ(ReadBytes(a)[4], 0x80);
    EXPECT_EQ(ReadBytes(b)[4], 0x81);
    EXPECT_EQ(CountLogged("   J1708 RX message blocked by filter"), 2);
}

}  // namespace
}  // namespace rxtest
