// The virtual vehicle through the J2534 interface, in virtual time: the J1939
// nodes' address claims, periodic groups, DM1 by BAM, the identification answers
// by BAM and by RTS/CTS, connection-mode reception, the J1708 node and the OBD
// controller.
#include <map>
#include <string>

#include "j2534/tests/sim_fixture.h"

namespace {

constexpr uint32_t kTester = 0xF9;  // the test's own J1939 address

// The J1939 identifier of a frame.
uint32_t J1939(uint8_t priority, uint32_t pgn, uint8_t da, uint8_t sa) {
    if (((pgn >> 8) & 0xFF) < 0xF0) pgn = (pgn & 0x3FF00) | da;
    return (uint32_t(priority) << 26) | (pgn << 8) | sa;
}

uint32_t IdOf(const PASSTHRU_MSG& m) {
    return (uint32_t(m.Data[0]) << 24) | (uint32_t(m.Data[1]) << 16) | (uint32_t(m.Data[2]) << 8) | m.Data[3];
}

// A data packet: its number, then text, then 0xFF padding to 8 bytes.
Bytes Packet(uint8_t n, const std::string& text) {
    Bytes b(8, 0xFF);
    b[0] = n;
    for (size_t i = 0; i < text.size() && i < 7; ++i) b[1 + i] = uint8_t(text[i]);
    return b;
}

class VehicleTest : public SimTest {
  protected:
    uint32_t ch = 0;

    void SetUp() override {
        SetEnvironment("QUARLEX_SIM_VEHICLE", "1");
        SetEnvironment("QUARLEX_SIM_VIRTUAL_TIME", "1");
        SimTest::SetUp();
        SetEnvironment("QUARLEX_SIM_VEHICLE", "");
        SetEnvironment("QUARLEX_SIM_VIRTUAL_TIME", "");
        ch = Connect(CAN, CAN_29BIT_ID, 250000);
    }

    void Advance(uint32_t ms) { ASSERT_EQ(STATUS_NOERROR, api.AdvanceTime(ms)) << api.LastError(); }

    // Passes one parameter group (with its destination for PDU1 groups), from
    // every source or from one.
    void PassPgn(uint32_t pgn, int sa = -1, uint8_t da = 0) {
        uint32_t id = J1939(0, pgn, da, uint8_t(sa < 0 ? 0 : sa));
        Bytes mask{0x03, 0xFF, 0xFF, uint8_t(sa < 0 ? 0 : 0xFF)};
        ASSERT_EQ(STATUS_NOERROR, AddFilter(ch, PASS_FILTER, CAN, mask, Can(id), nullptr, CAN_29BIT_ID))
            << api.LastError();
    }

    void Send(uint32_t id, const Bytes& data) {
        ASSERT_EQ(STATUS_NOERROR, Write(ch, Msg(CAN, Can(id, data), CAN_29BIT_ID))) << api.LastError();
    }

    std::vector<PASSTHRU_MSG> ReadAll() { return Read(ch, 1000); }

    // The frames received so far, as identifier and data.
    std::vector<Bytes> Frames() {
        std::vector<Bytes> out;
        for (const PASSTHRU_MSG& m : ReadAll()) out.push_back(DataOf(m));
        return out;
    }
};

const Bytes kEngineName{0x17, 0x04, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x90};        // AAC, engine, identity 0x417
const Bytes kTransmissionName{0x18, 0x04, 0xE0, 0xFF, 0x00, 0x03, 0x00, 0x10};  // function 3, identity 0x418
const Bytes kHighestName{0x01, 0, 0, 0, 0, 0, 0, 0};
const Bytes kLowestName(8, 0xFF);

}  // namespace

TEST_F(VehicleTest, TheNodesClaimTheirAddressesAtStartAndWhenAsked) {
    PassPgn(0xEE00, -1, 0xFF);
    Advance(0);
    std::vector<Bytes> expected{Can(0x18EEFF00, kEngineName), Can(0x18EEFF03, kTransmissionName)};
    EXPECT_EQ(expected, Frames());
    Send(0x18EAFFF9, {0x00, 0xEE, 0x00});  // a global request for Address Claimed
    Advance(10);
    EXPECT_EQ(expected, Frames());
    Send(0x18EA03F9, {0x00, 0xEE, 0x00});  // to the transmission only
    Advance(10);
    EXPECT_EQ(std::vector<Bytes>{Can(0x18EEFF03, kTransmissionName)}, Frames());
}

TEST_F(VehicleTest, AClaimOfTheirAddressIsDefendedOrGivenWayToByNamePriority) {
    struct Case {
        const char* what;
        uint8_t address;
        Bytes name;
        std::vector<Bytes> answer;
        uint32_t periodicId;  // where the node's traffic continues; 0: it stops
    } cases[] = {
        {"lower priority NAME on the engine's address", 0x00, kLowestName, {Can(0x18EEFF00, kEngineName)}, 0x0CF00400},
        {"higher priority NAME: the engine moves to 128",
         0x00,
         kHighestName,
         {Can(0x18EEFF80, kEngineName)},
         0x0CF00480},
        {"lower priority NAME on the transmission's address",
         0x03,
         kLowestName,
         {Can(0x18EEFF03, kTransmissionName)},
         0x0CF00203},
        {"higher priority NAME: the transmission cannot claim",
         0x03,
         kHighestName,
         {Can(0x18EEFFFE, kTransmissionName)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PassPgn(0xEE00, -1, 0xFF);
        Advance(0);
        ReadAll();
        Inject(QSIM_BUS_CAN1, Can(J1939(6, 0xEE00, 0xFF, c.address), c.name), CAN_29BIT_ID);
        Advance(1);
        std::vector<Bytes> answer = Frames();
        answer.erase(answer.begin());  // the injected claim itself
        EXPECT_EQ(c.answer, answer);

        uint32_t pgn = c.address == 0 ? 0xF004 : 0xF002;
        PassPgn(pgn);
        Advance(100);
        std::map<uint32_t, int> sources;
        for (const PASSTHRU_MSG& m : ReadAll()) ++sources[IdOf(m)];
        if (c.periodicId == 0) {
            EXPECT_TRUE(sources.empty());
        } else {
            EXPECT_EQ(1u, sources.size());
            EXPECT_GE(sources[c.periodicId], 5);
        }
        TearDown();
    }
}

TEST_F(VehicleTest, PeriodicGroupsKeepTheirRatesOverManyPeriods) {
    struct Rate {
        uint32_t id;
        uint32_t periodMs;
    } rates[] = {
        {0x0CF00400, 20},    // EEC1, engine
        {0x18FEF100, 100},   // CCVS
        {0x18FEF200, 100},   // LFE
        {0x18FEEE00, 1000},  // ET1
        {0x0CF00203, 10},    // ETC1, transmission
        {0x18F00503, 100},   // ETC2
        {0x18FECA03, 1000},  // DM1 without faults, a single frame
    };
    for (const Rate& r : rates)
        ASSERT_EQ(STATUS_NOERROR,
                  AddFilter(ch, PASS_FILTER, CAN, Can(0x03FFFFFF), Can(r.id & 0x03FFFFFF), nullptr, CAN_29BIT_ID));
    std::map<uint32_t, std::vector<uint32_t>> times;
    const uint32_t kSpanMs = 10000;
    for (uint32_t t = 0; t < kSpanMs; t += 100) {
        for (const PASSTHRU_MSG& m : ReadAll()) times[IdOf(m)].push_back(m.Timestamp);
        Advance(100);
    }
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.id);
        const std::vector<uint32_t>& t = times[r.id];
        ASSERT_GE(t.size(), 2u);
        double expected = double(kSpanMs) / r.periodMs;
        EXPECT_NEAR(expected, double(t.size()), expected * 0.02 + 1);
        double mean = double(t.back() - t.front()) / double(t.size() - 1) / 1000.0;
        EXPECT_NEAR(double(r.periodMs), mean, r.periodMs * 0.02);
        for (size_t i = 1; i < t.size(); ++i)
            EXPECT_NEAR(double(r.periodMs), (t[i] - t[i - 1]) / 1000.0, r.periodMs * 0.1) << "period " << i;
    }
}

TEST_F(VehicleTest, EngineSpeedStartsAtIdleAndMovesPlausibly) {
    PassPgn(0xF004, 0x00);
    Advance(0);
    std::vector<Bytes> first = Frames();
    ASSERT_EQ(1u, first.size());
    // Low idle governor, 20 % torque (+125), 700 rpm (5600 * 0.125), engine in control.
    EXPECT_EQ(Can(0x0CF00400, {0xF0, 0x91, 0x91, 0xE0, 0x15, 0x00, 0xF0, 0x91}), first[0]);
    double lowest = 1e9, highest = 0;
    for (int s = 0; s < 60; ++s) {
        Advance(1000);
        for (const PASSTHRU_MSG& m : ReadAll()) {
            double rpm = (m.Data[7] | (m.Data[8] << 8)) * 0.125;
            lowest = std::min(lowest, rpm);
            highest = std::max(highest, rpm);
        }
    }
    EXPECT_GE(lowest, 600.0);
    EXPECT_LE(highest, 2200.0);
    EXPECT_GE(highest - lowest, 500.0);
}

TEST_F(VehicleTest, Dm1GoesByBamOnceASecondWithFiftyMillisecondsBetweenPackets) {
    PassPgn(0xEC00, 0x00, 0xFF);
    PassPgn(0xEB00, 0x00, 0xFF);
    Advance(1200);
    std::vector<PASSTHRU_MSG> msgs = ReadAll();
    std::vector<Bytes> frames;
    for (const PASSTHRU_MSG& m : msgs) frames.push_back(DataOf(m));
    Bytes cm = Can(0x1CECFF00, {32,                       // BAM control byte
                                10, 0,                    // 10 bytes
                                2,                        // 2 packets
                                0xFF,                     // reserved
                                0xCA, 0xFE, 0x00});       // PGN 0xFECA
    Bytes dt1 = Can(0x1CEBFF00, {1, 0x04, 0xFF,           // amber lamp on, flash n/a
                                 0x6E, 0x00, 0x10, 0x03,  // SPN 110 FMI 16, 3 times
                                 0x64});                  // SPN 100 ...
    Bytes dt2 = Can(0x1CEBFF00, {2, 0x00, 0x12, 0x01,     // ... FMI 18, once
                                 0xFF, 0xFF, 0xFF, 0xFF});
    std::vector<Bytes> expected{cm, dt1, dt2, cm, dt1, dt2};
    EXPECT_EQ(expected, frames);
    ASSERT_EQ(6u, msgs.size());
    EXPECT_EQ(50000u, msgs[1].Timestamp - msgs[0].Timestamp);
    EXPECT_EQ(50000u, msgs[2].Timestamp - msgs[1].Timestamp);
    EXPECT_EQ(1000000u, msgs[3].Timestamp - msgs[0].Timestamp);
}

TEST_F(VehicleTest, AGlobalRequestForTheVehicleIdentificationIsAnsweredByBam) {
    PassPgn(0xEC00, 0x00, 0xFF);
    PassPgn(0xEB00, 0x00, 0xFF);
    Advance(300);  // the first DM1 broadcast is over
    ReadAll();
    Send(0x18EAFFF9, {0xEC, 0xFE, 0x00});
    Advance(200);
    std::vector<Bytes> expected{
        Can(0x1CECFF00, {32, 18, 0, 3, 0xFF, 0xEC, 0xFE, 0x00}),  // BAM, 18 bytes, 3 packets, PGN 0xFEEC
        Can(0x1CEBFF00, Packet(1, "1ZXTR47")), Can(0x1CEBFF00, Packet(2, "E9RL000")),
        Can(0x1CEBFF00, Packet(3, "417*")),  // padded with 0xFF
    };
    EXPECT_EQ(expected, Frames());
}

TEST_F(VehicleTest, ARequestFromOneNodeIsAnsweredByRtsCtsHonouringEachCts) {
    PassPgn(0xEC00, 0x00, kTester);
    PassPgn(0xEB00, 0x00, kTester);
    Send(0x18EA00F9, {0xEC, 0xFE, 0x00});  // to the engine, for VI
    Advance(1);
    const Bytes rts = Can(0x1CECF900, {16,     // RTS control byte
                                       18, 0,  // 18 bytes
                                       3,      // 3 packets
                                       0xFF,   // no limit of packets per CTS
                                       0xEC, 0xFE, 0x00});
    EXPECT_EQ(std::vector<Bytes>{rts}, Frames());
    Send(0x1CEC00F9, {17, 2, 1, 0xFF, 0xFF, 0xEC, 0xFE, 0x00});  // CTS: 2 packets from 1
    Advance(1);
    std::vector<Bytes> block1{Can(0x1CEBF900, Packet(1, "1ZXTR47")), Can(0x1CEBF900, Packet(2, "E9RL000"))};
    EXPECT_EQ(block1, Frames());
    Send(0x1CEC00F9, {17, 0, 0xFF, 0xFF, 0xFF, 0xEC, 0xFE, 0x00});  // CTS 0: hold the connection
    Advance(1000);                                                  // below T4
    EXPECT_TRUE(Frames().empty());
    Send(0x1CEC00F9, {17, 1, 3, 0xFF, 0xFF, 0xEC, 0xFE, 0x00});  // the last packet
    Advance(1);
    EXPECT_EQ(std::vector<Bytes>{Can(0x1CEBF900, Packet(3, "417*"))}, Frames());
    Send(0x1CEC00F9, {19, 18, 0, 3, 0xFF, 0xEC, 0xFE, 0x00});  // EndOfMsgAck
    Advance(3000);
    EXPECT_TRUE(Frames().empty());  // finished: no abort follows
}

TEST_F(VehicleTest, AnRtsCtsSendIsAbortedAfterItsTimeOutsOrByThePeer) {
    struct Case {
        const char* what;
        Bytes peerAnswer;       // the tester's TP.CM after the RTS, or nothing
        uint32_t abortAfterMs;  // 0: no abort from the engine
    } cases[] = {
        {"no CTS (T3)", {}, 1250},
        {"CTS 0 and nothing more (T4)", {17, 0, 0xFF, 0xFF, 0xFF, 0xEC, 0xFE, 0x00}, 1050},
        {"all packets but no EndOfMsgAck (T3)", {17, 3, 1, 0xFF, 0xFF, 0xEC, 0xFE, 0x00}, 1250},
        {"the peer aborts", {255, 1, 0xFF, 0xFF, 0xFF, 0xEC, 0xFE, 0x00}, 0},
    };
    const Bytes abort = Can(0x1CECF900, {255, 3, 0xFF, 0xFF, 0xFF, 0xEC, 0xFE, 0x00});  // time-out
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PassPgn(0xEC00, 0x00, kTester);
        Send(0x18EA00F9, {0xEC, 0xFE, 0x00});
        Advance(1);
        if (!c.peerAnswer.empty()) Send(0x1CEC00F9, c.peerAnswer);
        ReadAll();
        if (c.abortAfterMs != 0) {
            Advance(c.abortAfterMs - 2);
            EXPECT_TRUE(Frames().empty());
            Advance(2);
            EXPECT_EQ(std::vector<Bytes>{abort}, Frames());
        }
        Advance(3000);
        EXPECT_TRUE(Frames().empty());
        // The connection is free again: the next request gets an RTS.
        Send(0x18EA00F9, {0xEC, 0xFE, 0x00});
        Advance(1);
        std::vector<Bytes> next = Frames();
        ASSERT_EQ(1u, next.size());
        EXPECT_EQ(16, next[0][4]);
        TearDown();
    }
}

TEST_F(VehicleTest, UnknownGroupsAreRefusedToOneRequesterAndShortOnesComeAsOneFrame) {
    PassPgn(0xE800, -1, 0xFF);
    PassPgn(0xFEE5, 0x00);
    Send(0x18EA00F9, {0x00, 0xFD, 0x00});  // a group the engine does not have
    Send(0x18EAFFF9, {0x00, 0xFD, 0x00});  // globally: no answer
    Send(0x18EA00F9, {0xE5, 0xFE, 0x00});  // engine hours
    Send(0x18EA00F9, {0xEC, 0xFE, 0x00});  // VI: an RTS/CTS transfer starts
    Send(0x18EA00F9, {0xEB, 0xFE, 0x00});  // CI while it runs
    Advance(1);
    std::vector<Bytes> expected{
        Can(0x18E8FF00, {1, 0xFF, 0xFF, 0xFF, kTester, 0x00, 0xFD, 0x00}),  // NACK to the requester
        Can(0x18FEE500, {0x80, 0xC4, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),  // 12345.6 h
        Can(0x18E8FF00, {3, 0xFF, 0xFF, 0xFF, kTester, 0xEB, 0xFE, 0x00}),  // cannot respond: busy
    };
    EXPECT_EQ(expected, Frames());
}

TEST_F(VehicleTest, RtsCtsTransfersToTheEngineAreReceivedBlockByBlock) {
    PassPgn(0xEC00, 0x00, kTester);
    const uint32_t toEngine = 0x1CEC00F9, dataToEngine = 0x1CEB00F9;
    // RTS: 20 bytes, 3 packets, at most 2 per CTS, proprietary A (0xEF00).
    Send(toEngine, {16, 20, 0, 3, 2, 0x00, 0xEF, 0x00});
    Advance(1);
    EXPECT_EQ(std::vector<Bytes>{Can(0x1CECF900, {17, 2, 1, 0xFF, 0xFF, 0x00, 0xEF, 0x00})}, Frames());
    Send(dataToEngine, {1, 1, 2, 3, 4, 5, 6, 7});
    Send(dataToEngine, {2, 8, 9, 10, 11, 12, 13, 14});
    Advance(1);
    EXPECT_EQ(std::vector<Bytes>{Can(0x1CECF900, {17, 1, 3, 0xFF, 0xFF, 0x00, 0xEF, 0x00})}, Frames());
    Send(dataToEngine, {3, 15, 16, 17, 18, 19, 20, 0xFF});
    Advance(1);
    // EndOfMsgAck: 20 bytes, 3 packets.
    EXPECT_EQ(std::vector<Bytes>{Can(0x1CECF900, {19, 20, 0, 3, 0xFF, 0x00, 0xEF, 0x00})}, Frames());

    // While one transfer runs, an RTS from a second peer is refused (already in a session).
    PassPgn(0xEC00, 0x00, 0xF8);
    Send(toEngine, {16, 20, 0, 3, 0xFF, 0x00, 0xEF, 0x00});
    Inject(QSIM_BUS_CAN1, Can(0x1CEC00F8, {16, 9, 0, 2, 0xFF, 0x00, 0xEF, 0x00}), CAN_29BIT_ID);
    Advance(1);
    std::vector<Bytes> busy{Can(0x1CECF900, {17, 3, 1, 0xFF, 0xFF, 0x00, 0xEF, 0x00}),
                            Can(0x1CECF800, {255, 1, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00})};
    EXPECT_EQ(busy, Frames());
    Send(toEngine, {255, 3, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00});  // the tester gives up

    // A packet out of sequence ends the transfer; silence after a CTS times out (T2).
    Send(toEngine, {16, 20, 0, 3, 0xFF, 0x00, 0xEF, 0x00});
    Send(dataToEngine, {2, 8, 9, 10, 11, 12, 13, 14});
    Advance(1);
    std::vector<Bytes> expected{Can(0x1CECF900, {17, 3, 1, 0xFF, 0xFF, 0x00, 0xEF, 0x00}),
                                Can(0x1CECF900, {255, 7, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00})};
    EXPECT_EQ(expected, Frames());
    Send(toEngine, {16, 20, 0, 3, 0xFF, 0x00, 0xEF, 0x00});
    Advance(1249);
    EXPECT_EQ(1u, Frames().size());  // the CTS
    Advance(1);
    EXPECT_EQ(std::vector<Bytes>{Can(0x1CECF900, {255, 3, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00})}, Frames());

    // Between two packets the engine waits T1.
    Send(toEngine, {16, 20, 0, 3, 0xFF, 0x00, 0xEF, 0x00});
    Send(dataToEngine, {1, 1, 2, 3, 4, 5, 6, 7});
    Advance(749);
    EXPECT_EQ(1u, Frames().size());  // the CTS
    Advance(1);
    EXPECT_EQ(std::vector<Bytes>{Can(0x1CECF900, {255, 3, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00})}, Frames());
}

TEST_F(VehicleTest, TheJ1708NodeSendsMid128MessagesWithTheirChecksum) {
    uint32_t j1708 = Connect(J1708_PS, 0, 9600);
    ASSERT_EQ(STATUS_NOERROR, SetConfig(j1708, J1962_PINS, 0x0C07));
    ASSERT_EQ(STATUS_NOERROR, AddFilter(j1708, PASS_FILTER, J1708_PS, {0xFF}, {128}));
    Advance(1000);
    std::vector<PASSTHRU_MSG> msgs = Read(j1708, 100);
    ASSERT_GE(msgs.size(), 11u);
    int speeds = 0, coolant = 0;
    for (const PASSTHRU_MSG& m : msgs) {
        Bytes d = DataOf(m);
        uint8_t sum = 0;
        for (uint8_t b : d) sum = uint8_t(sum + b);
        EXPECT_EQ(0, sum) << "the checksum makes the sum 0";
        EXPECT_EQ(m.DataSize - 1, m.ExtraDataIndex);
        if (d.size() == 7 && d[1] == 84 && d[3] == 190) ++speeds;
        if (d.size() == 4 && d[1] == 110) ++coolant;
    }
    EXPECT_EQ(11, speeds);  // at 0 and every 100 ms
    EXPECT_EQ(2, coolant);  // at 0 and 1000 ms
    // The first speeds message on the line: standing, 700 rpm (2800 * 0.25).
    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_J1708, &f, 0));
    EXPECT_EQ((Bytes{128, 84, 0, 190, 0xF0, 0x0A, uint8_t(-(128 + 84 + 190 + 0xF0 + 0x0A))}), DataOf(f));
    EXPECT_EQ(uint32_t(QSIM_SENDER_J1708_NODE), f.Sender);
}

TEST_F(VehicleTest, TheObdControllerAnswersServices01And09) {
    uint32_t obd = Connect(ISO15765, 0, 500000);
    PASSTHRU_MSG mask = Msg(ISO15765, Can(0xFFFFFFFF), ISO15765_FRAME_PAD);
    PASSTHRU_MSG pattern = Msg(ISO15765, Can(0x7E8), ISO15765_FRAME_PAD);
    PASSTHRU_MSG flow = Msg(ISO15765, Can(0x7E0), ISO15765_FRAME_PAD);
    uint32_t filter = 0;
    ASSERT_EQ(STATUS_NOERROR, api.StartMsgFilter(obd, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &filter));
    struct Case {
        Bytes request;
        Bytes answer;
    } cases[] = {
        {{0x01, 0x00}, {0x41, 0x00, 0x08, 0x18, 0x00, 0x00}},                     // PIDs 05, 0C, 0D supported
        {{0x01, 0x05, 0x0C, 0x0D}, {0x41, 0x05, 80, 0x0C, 0x0A, 0xF0, 0x0D, 0}},  // 40 °C, 700 rpm, 0 km/h
        {{0x01, 0x42}, {0x7F, 0x01, 0x12}},                                       // not supported
        {{0x09, 0x02}, {0x49, 0x02, 0x01, '1', 'Z', 'X', 'T', 'R', '4', '7',
                        'E',  '9',  'R',  'L', '0', '0', '0', '4', '1', '7'}},  // the VIN, multi-frame
        {{0x22, 0xF1, 0x90}, {0x7F, 0x22, 0x11}},                               // service not supported
    };
    for (const Case& c : cases) {
        ASSERT_EQ(STATUS_NOERROR, Write(obd, Msg(ISO15765, Can(0x7E0, c.request), ISO15765_FRAME_PAD)));
        Advance(1);
        Bytes answer;
        for (const PASSTHRU_MSG& m : Read(obd))
            if (m.RxStatus == 0) answer = DataOf(m);
        EXPECT_EQ(Can(0x7E8, c.answer), answer);
    }
    // A functional request; the VIN's first frame on the bus: 20 bytes, the first six of them.
    api.ClearBusFrames(QSIM_BUS_CAN1);
    Inject(QSIM_BUS_CAN1, Can(0x7DF, {0x02, 0x09, 0x02, 0, 0, 0, 0, 0}));
    Advance(1);
    QSIM_FRAME f;
    bool seen = false;
    while (!seen && Take(QSIM_BUS_CAN1, &f, 0))
        seen = DataOf(f) == Can(0x7E8, {0x10, 20, 0x49, 0x02, 0x01, '1', 'Z', 'X'});
    EXPECT_TRUE(seen);
    Bytes vin;
    for (const PASSTHRU_MSG& m : Read(obd))
        if (m.RxStatus == 0) vin = DataOf(m);
    EXPECT_EQ(Can(0x7E8, cases[3].answer), vin);
}

TEST_F(SimTest, VirtualTimeHoldsTimedWorkUntilTheClockIsAdvanced) {
    ASSERT_EQ(STATUS_NOERROR, api.SetVirtualTime(1));
    uint32_t ch = Connect(CAN);
    PASSTHRU_MSG m = Msg(CAN, Can(0x123, {1, 2}));
    uint32_t id = 0;
    ASSERT_EQ(STATUS_NOERROR, api.StartPeriodicMsg(ch, &m, &id, 100));
    QSIM_FRAME f;
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &f, 50));  // the clock stands: not even the first one
    ASSERT_EQ(STATUS_NOERROR, api.AdvanceTime(250));
    std::vector<uint32_t> times;
    while (Take(QSIM_BUS_CAN1, &f, 0)) times.push_back(f.Timestamp);
    ASSERT_EQ(3u, times.size());
    EXPECT_EQ(100000u, times[1] - times[0]);
    EXPECT_EQ(100000u, times[2] - times[1]);
    ASSERT_EQ(STATUS_NOERROR, api.SetVirtualTime(0));
    EXPECT_EQ(ERR_FAILED, api.AdvanceTime(10));
    EXPECT_TRUE(Take(QSIM_BUS_CAN1, &f, 1000));  // real time goes on
}
