// The receive layout of every kind: J2534 bytes in, RP1210 bytes out (as
// stored, echo byte included).
#include <cctype>

#include "receive_fixture.h"

namespace rxtest {
namespace {

struct LayoutCase {
    const char* name;
    int32_t kind;
    uint32_t protocol;
    uint32_t rxStatus;
    Bytes data;
    Bytes expected;  // empty: not delivered
    int16_t checksumByDriver = 1;
};

const LayoutCase kLayouts[] = {
    {"J1939 PDU2 broadcast",
     KIND_J1939,
     CAN,
     CAN_29BIT_ID,
     {0x18, 0xFE, 0xF1, 0x00,  // priority 6, data page 0, PF FE, PS F1, SA 00
      1, 2, 3, 4, 5, 6, 7, 8},
     {0x01, 0x02, 0x03, 0x04,  // time stamp
      0x00,                    // echo byte
      0xF1, 0xFE, 0x00,        // PGN: PS, PF, data page
      0x06,                    // priority
      0x00,                    // source address
      0xFF,                    // destination: global for PDU2
      1, 2, 3, 4, 5, 6, 7, 8}},
    {"J1939 PDU1 to an address",
     KIND_J1939,
     CAN,
     CAN_29BIT_ID,
     {0x19, 0xEA, 0x25, 0xF9,                          // priority 6, data page 1, PF EA, DA 25, SA F9
      0x00, 0xEE, 0x00},                               // requested PGN
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0xEA, 0x01,  // PDU specific 0 for PDU1, PF, data page 1
      0x06,                                            // priority
      0xF9,                                            // source
      0x25,                                            // destination from the PDU specific byte
      0x00, 0xEE, 0x00}},
    // PF 0xF0 is the first PDU2 format, 0xEF the last PDU1 one.
    {"J1939 PF F0 is PDU2",
     KIND_J1939,
     CAN,
     CAN_29BIT_ID,
     {0x0C, 0xF0, 0x04, 0x00,  // priority 3, data page 0, PF F0, PS 04 (group extension), SA 00
      1, 2, 3, 4, 5, 6, 7, 8},
     {0x01, 0x02, 0x03, 0x04, 0x00,  // time stamp, echo byte
      0x04, 0xF0, 0x00,              // PGN F004: PS, PF, data page
      0x03,                          // priority
      0x00,                          // source
      0xFF,                          // destination: global for PDU2
      1, 2, 3, 4, 5, 6, 7, 8}},
    {"J1939 PF EF is PDU1",
     KIND_J1939,
     CAN,
     CAN_29BIT_ID,
     {0x18, 0xEF, 0x04, 0x00,  // priority 6, data page 0, PF EF, DA 04, SA 00
      1, 2, 3, 4, 5, 6, 7, 8},
     {0x01, 0x02, 0x03, 0x04, 0x00,  // time stamp, echo byte
      0x00, 0xEF, 0x00,              // PGN EF00: PDU specific 0 for PDU1
      0x06, 0x00, 0x04,              // priority, source, destination from PS
      1, 2, 3, 4, 5, 6, 7, 8}},
    {"CAN standard 0x123",
     KIND_CAN,
     CAN,
     0,
     {0x00, 0x00, 0x01, 0x23,  // identifier
      0xAA, 0xBB},
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x00,        // standard
      0x01, 0x23,  // the two low identifier bytes
      0xAA, 0xBB}},
    {"CAN extended",
     KIND_CAN,
     CAN,
     CAN_29BIT_ID,
     {0x18, 0xDA, 0xF1, 0x10, 0x01},
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x01,                    // extended
      0x18, 0xDA, 0xF1, 0x10,  // identifier
      0x01}},
    {"J1708 converted drops the checksum",
     KIND_J1708,
     J1708_PS,
     0,
     {0x80, 0x01, 0x7F},  // MID 80, data 01, checksum 7F
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x80, 0x01}},
    {"J1708 raw keeps the checksum",
     KIND_J1708,
     J1708_PS,
     0,
     {0x80, 0x01, 0x7F},
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x80, 0x01, 0x7F},
     0},
    {"J1708 converted with a bad checksum", KIND_J1708, J1708_PS, 0, {0x80, 0x01, 0x7E}, {}},
    {"J1708 raw single byte", KIND_J1708, J1708_PS, 0, {0x80}, {}, 0},
    {"J1850",
     KIND_J1850_104K,
     J1850VPW,
     0,
     {0x68, 0x6A, 0xF1, 0x01, 0x00},
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x02,  // data bytes after the 3-byte header, most significant first
      0x68, 0x6A, 0xF1, 0x01, 0x00}},
    // Shorter than the header, as an application may send them: no data bytes.
    {"J1850 of 1 byte", KIND_J1850_104K, J1850VPW, 0, {0x68}, {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x68}},
    {"J1850 of 2 bytes",
     KIND_J1850_104K,
     J1850VPW,
     0,
     {0x68, 0x6A},
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x68, 0x6A}},
    {"ISO 9141 converted",
     KIND_ISO9141,
     ISO9141,
     0,
     {0x48, 0x6B, 0x10, 0x41, 0x00, 0x04},  // checksum 04: the 8-bit sum of the others
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x00,  // header form 0 for ISO 9141
      0x48, 0x6B, 0x10, 0x41, 0x00}},
    {"ISO 9141 converted, bad checksum", KIND_ISO9141, ISO9141, 0, {0x48, 0x6B, 0x10, 0x41, 0x00, 0x05}, {}},
    {"KWP2000 raw, format 0x83",
     KIND_KWP2000,
     ISO14230,
     0,
     {0x83, 0xF1, 0x10, 0x41, 0x00, 0x00, 0xC5},
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x03,  // header form: bit 7 set and a length in the low bits
      0x83, 0xF1, 0x10, 0x41, 0x00, 0x00, 0xC5},
     0},
    {"KWP2000 raw, format 0x80",
     KIND_KWP2000,
     ISO14230,
     0,
     {0x80, 0xF1, 0x10, 0x02},
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x04, 0x80, 0xF1, 0x10, 0x02},
     0},
    {"KWP2000 raw, format 0x00",
     KIND_KWP2000,
     ISO14230,
     0,
     {0x00, 0x02},
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x02, 0x00, 0x02},
     0},
    {"KWP2000 raw, format 0x41",
     KIND_KWP2000,
     ISO14230,
     0,
     {0x41, 0x02},
     {0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x41, 0x02},
     0},
    {"ALDL", KIND_ALDL, GM_UART_PS, 0, {0xF0, 0x56, 0x01}, {0x01, 0x02, 0x03, 0x04, 0x00, 0xF0, 0x56, 0x01}},
    {"ISO 15765 11-bit message",
     KIND_ISO15765,
     ISO15765,
     0,
     {0x00, 0x00, 0x07, 0xE8,  // identifier
      0x62, 0xF1, 0x90},
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x00,                    // no indication
      0x00,                    // type 0: 11-bit, normal addressing
      0x00, 0x00, 0x07, 0xE8,  // identifier
      0x00,                    // no extended address
      0x62, 0xF1, 0x90}},
    {"ISO 15765 29-bit extended addressing",
     KIND_ISO15765,
     ISO15765,
     CAN_29BIT_ID | ISO15765_ADDR_TYPE,
     {0x18, 0xDA, 0xF1, 0x10, 0x33,  // identifier, extended address 33
      0x50, 0x01},
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x00,                    // no indication
      0x03,                    // type 3: 29-bit, extended addressing
      0x18, 0xDA, 0xF1, 0x10,  // identifier
      0x33,                    // extended address
      0x50, 0x01}},
    {"ISO 15765 first-frame indication",
     KIND_ISO15765,
     ISO15765,
     START_OF_MESSAGE,
     {0x00, 0x00, 0x07, 0xE8},
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x02,  // first frame received
      0x00, 0x00, 0x00, 0x07, 0xE8, 0x00}},
    {"ISO 15765 transmit-done indication",
     KIND_ISO15765,
     ISO15765,
     TX_INDICATION,
     {0x00, 0x00, 0x07, 0xE0},
     {0x01, 0x02, 0x03, 0x04, 0x00,
      0x01,                                        // transmission done
      0x00, 0x00, 0x00, 0x07, 0xE0, 0x00, 0x00}},  // one byte of no data
};

class Layouts : public ReceiveTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, BuildTheReceiveMessage) {
    const LayoutCase& c = GetParam();
    int j = AddClient(c.kind);
    ClientData[j].Settings.J1708ChecksumByDriver = c.checksumByDriver;
    ClientData[j].Settings.ISO9141ChecksumByDriver = c.checksumByDriver;
    uint32_t extra = static_cast<uint32_t>(c.data.size());
    // ISO 15765 indications carry the identifier as data but no length.
    if (c.rxStatus & (START_OF_MESSAGE | TX_INDICATION)) extra = 0;
    EXPECT_EQ(Stored(j, Rx(c.protocol, c.data, c.rxStatus, extra)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, Layouts, ::testing::ValuesIn(kLayouts), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

TEST_F(ReceiveTest, ChecksumFailuresAndTossedMessagesAreLogged) {
    int j1708 = AddClient(KIND_J1708);
    EXPECT_EQ(DeliverToClient(j1708, Rx(J1708_PS, {0x80, 0x01, 0x7E})), 0);
    EXPECT_TRUE(Logged("   J1708 RX message Check Sum Error"));
    ClientData[j1708].Settings.J1708ChecksumByDriver = 0;
    EXPECT_EQ(DeliverToClient(j1708, Rx(J1708_PS, {0x80})), 0);
    EXPECT_TRUE(Logged("   J1708 RX Toss Single byte Msgs"));
    EXPECT_EQ(DeliverToClient(j1708, Rx(J1708_PS, Bytes(507, 0x11))), 0);  // 507 + 5 > 511
    EXPECT_TRUE(Logged("   J1708 RX message Size Error"));
    EXPECT_EQ(DeliverToClient(j1708, Rx(J1708_PS, Bytes(506, 0x11))), 1);
    EXPECT_EQ(DeliverToClient(j1708, Rx(J1708_PS, {0x80, 0x01}, 0, 0)), 0);
    EXPECT_TRUE(Logged("   Toss indication"));

    int j1939 = AddClient(KIND_J1939);
    EXPECT_EQ(DeliverToClient(j1939, Rx(CAN, {0x18, 0xFE, 0xF1, 0x00}, CAN_29BIT_ID | 0x02, 0)), 0);
    EXPECT_TRUE(Logged("   RPJ1939 Toss indication RxStatus = 258"));
    int can = AddClient(KIND_CAN);
    EXPECT_EQ(DeliverToClient(can, Rx(CAN, {0, 0, 1, 0x23}, 0, 0)), 0);
    EXPECT_TRUE(Logged("   RPCAN Toss indication RxStatus = 0"));
    int iso = AddClient(KIND_ISO9141);
    EXPECT_EQ(DeliverToClient(iso, Rx(ISO9141, {0x48, 0x6B, 0x00})), 0);
    EXPECT_TRUE(Logged("   ISO9141/14230 RX message Check Sum Error"));
}

TEST_F(ReceiveTest, LargestLengthsOfEachKind) {
    struct Edge {
        int32_t kind;
        uint32_t protocol;
        uint32_t rxStatus;
        uint32_t largestL;  // the longest J2534 length delivered
    };
    const Edge edges[] = {
        {KIND_J1939, CAN, CAN_29BIT_ID, 1789},  // L + 7 = 1796
        {KIND_CAN, CAN, CAN_29BIT_ID, 12},      // L + 6 = 18
        {KIND_ALDL, GM_UART_PS, 0, 173},        // L + 5 = 178
        {KIND_J1850_104K, J1850VPW, 0, 4099},   // L + 7 = 4106
    };
    for (const Edge& e : edges) {
        int j = AddClient(e.kind);
        EXPECT_EQ(DeliverToClient(j, Rx(e.protocol, Bytes(e.largestL, 0x55), e.rxStatus)), 1) << e.kind;
        EXPECT_EQ(DeliverToClient(j, Rx(e.protocol, Bytes(e.largestL + 1, 0x55), e.rxStatus)), 0) << e.kind;
    }
}

TEST_F(ReceiveTest, ProtocolGates) {
    int j1939 = AddClient(KIND_J1939);
    int iso = AddClient(KIND_ISO15765);
    PASSTHRU_MSG isoMsg = Rx(ISO15765, {0, 0, 7, 0xE8, 0x41});
    PASSTHRU_MSG canMsg = Rx(CAN, {0x18, 0xFE, 0xF1, 0x00, 0x41}, CAN_29BIT_ID);
    EXPECT_EQ(DeliverToClient(j1939, isoMsg), 0);
    EXPECT_EQ(DeliverToClient(iso, canMsg), 0);
    EXPECT_EQ(DeliverToClient(iso, isoMsg), 1);
    EXPECT_EQ(DeliverToClient(j1939, canMsg), 1);
    // 11-bit frames on a shared channel are no J1939 messages.
    EXPECT_EQ(DeliverToClient(j1939, Rx(CAN, {0x00, 0x00, 0x07, 0xE8, 0x41})), 0);
}

TEST_F(ReceiveTest, Cec1YieldsTwoMessagesFromTwentyFourBytes) {
    int j = AddClient(KIND_CEC1);
    Bytes data;
    for (uint8_t i = 0; i < 24; ++i) data.push_back(i);
    EXPECT_EQ(DeliverToClient(j, Rx(CEC1_PROTOCOL_ID, Bytes(23, 0))), 0);
    EXPECT_TRUE(Logged("   CEC1 J2534 Rx message size != 24, 23"));
    EXPECT_EQ(DeliverToClient(j, Rx(CEC1_PROTOCOL_ID, data)), 1);
    EXPECT_EQ(QueueCount(j), 2u);
    ClientData[j].Settings.EchoTxMessages = 1;
    Bytes first = {0x01, 0x02, 0x03, 0x04, 0x00, 0xFE, 0xAC, 0xD1};
    first.insert(first.end(), data.begin(), data.begin() + 11);
    Bytes second = {0x01, 0x02, 0x03, 0x04, 0x00, 0xFE, 0xAC, 0xD2};
    second.insert(second.end(), data.begin() + 11, data.end());
    EXPECT_EQ(ReadBytes(j), first);
    EXPECT_EQ(ReadBytes(j), second);
}

TEST_F(ReceiveTest, TheDumpOfAReceiveMessage) {
    Bytes m = {0x00, 0x00, 0x01, 0x00, 0x01, 0xAB, 0x0C};
    LogRxMessage(m.data(), static_cast<int>(m.size()), true);
    LogRxMessage(m.data(), static_cast<int>(m.size()), false);
    Bytes longer(40, 0x11);
    LogRxMessage(longer.data(), 40, false);
    EXPECT_TRUE(Logged("   00000256, Echo 1 0xab 0xc "));
    EXPECT_TRUE(Logged("   00000256, 0x1 0xab 0xc "));
    std::string sixteen;
    for (int i = 4; i < 20; ++i) sixteen += "0x11 ";
    EXPECT_TRUE(Logged("   286331153, " + sixteen));
    EXPECT_FALSE(Logged(sixteen + "0x11"));  // bytes from index 20 on are not dumped
}

}  // namespace
}  // namespace rxtest
