// RP1210 transmit layouts converted into the J2534 message written, and the
// echo record kept for the loopback: one case per layout and variant.
#include "transmit_fixture.h"

namespace txtest {
namespace {

constexpr uint32_t kClientBits = 3u << 12;  // client index 3 in TxFlags bits 12..15

struct ConvertCase {
    const char* name;
    int32_t kind;
    int16_t checksumByDriver;  // converted (1) or raw (0) mode
    Bytes message;             // the application's message
    uint32_t txFlags;          // protocol bits expected besides the client index
    Bytes data;                // the J2534 data written
    int32_t echoLength;        // ExpectedEchoLength
    Bytes echo;                // LastTxMessage, as many bytes as the message
};

const ConvertCase kCases[] = {
    {"J1708 converted, priority 0 sent as 1",
     KIND_J1708,
     1,
     {0x00,   // priority 0
      0x80,   // MID
      0x01},  // data
     1u << 16,
     {0x80, 0x01, 0x7F},  // checksum: two's complement of 0x80 + 0x01
     3 + 4,
     {0x00, 0x80, 0x01}},
    {"J1708 raw, priority 12 sent as 8",
     KIND_J1708,
     0,
     {0x0C,   // priority 12
      0x80,   // MID
      0x01,   // data
      0x7F},  // the application's checksum
     8u << 16,
     {0x80, 0x01, 0x7F},
     4 + 4,
     {0x0C, 0x80, 0x01, 0x7F}},
    {"J1708 converted, priority 5 from the low 4 bits of 0xF5",
     KIND_J1708,
     1,
     {0xF5,   // priority 5 in the low 4 bits
      0x80},  // MID only
     5u << 16,
     {0x80, 0x80},  // checksum of 0x80
     2 + 4,
     {0xF5, 0x80}},
    {"J1939 PDU2: group extension sent, echo destination global",
     KIND_J1939,
     1,
     {0x12,         // PGN LSB: group extension
      0xF0,         // PDU format 240
      0x01,         // data page 1
      0x86,         // how bit set, priority 6
      0x25,         // source address
      0x33,         // destination (not used by PDU2)
      0xAA, 0xBB},  // data
     CAN_29BIT_ID,
     {0x19,  // priority 6 << 2 | data page 1
      0xF0,  // PDU format
      0x12,  // PDU specific = group extension
      0x25,  // source address
      0xAA, 0xBB},
     8 + 5,
     {0x12, 0xF0, 0x01,
      0x06,  // how bit cleared
      0x25,
      0xFF,  // destination: global
      0xAA, 0xBB}},
    {"J1939 PDU1: destination sent, echo PDU specific cleared",
     KIND_J1939_2,
     1,
     {0x12,   // PGN LSB (ignored by PDU1)
      0xEF,   // PDU format 239
      0x00,   // data page 0
      0x03,   // priority 3
      0x25,   // source address
      0x33,   // destination address
      0xAA},  // data
     CAN_29BIT_ID,
     {0x0C,  // priority 3 << 2
      0xEF,
      0x33,  // PDU specific = destination
      0x25, 0xAA},
     7 + 5,
     {0x00, 0xEF, 0x00, 0x03, 0x25, 0x33, 0xAA}},
    {"CAN standard: identifier byte 1 keeps 3 bits",
     KIND_CAN,
     1,
     {0x00,        // standard
      0xFF, 0xFF,  // identifier, MSB first
      0x11},       // data
     0,
     {0x00, 0x00,  // J2534's upper identifier bytes
      0x07, 0xFF,  // identifier reduced to 11 bits
      0x11},
     4 + 5,
     {0x00, 0x07, 0xFF, 0x11}},
    {"CAN extended",
     KIND_CAN_2,
     1,
     {0x01,                    // extended
      0x18, 0xDA, 0xF1, 0x00,  // identifier
      0x22},                   // data
     CAN_29BIT_ID,
     {0x18, 0xDA, 0xF1, 0x00, 0x22},
     6 + 5,
     {0x01, 0x18, 0xDA, 0xF1, 0x00, 0x22}},
    {"ISO 15765 type 0: 11-bit, normal addressing",
     KIND_ISO15765,
     1,
     {0x00,                    // type 0
      0xAA, 0xBB, 0xFF, 0x23,  // identifier
      0x99,                    // extended address: present, not sent
      0x3E, 0x00},             // data
     ISO15765_FRAME_PAD,
     {0xAA, 0xBB, 0xFF, 0x23, 0x3E, 0x00},
     8 + 6,
     {0x00, 0x00, 0x00, 0x07, 0x23,  // 11 bits of the identifier
      0x00,                          // no extended address
      0x3E, 0x00}},
    {"ISO 15765 type 1: 29-bit, normal addressing",
     KIND_ISO15765,
     1,
     {0x01, 0x18, 0xDA, 0x10, 0xF1,
      0x99,  // not sent
      0x3E},
     ISO15765_FRAME_PAD | CAN_29BIT_ID,
     {0x18, 0xDA, 0x10, 0xF1, 0x3E},
     7 + 6,
     {0x01, 0x18, 0xDA, 0x10, 0xF1, 0x00, 0x3E}},
    {"ISO 15765 type 2: 11-bit, extended addressing",
     KIND_ISO15765_2,
     1,
     {0x02, 0xAA, 0xBB, 0x07, 0xE0,
      0x55,  // extended address, sent
      0x3E},
     ISO15765_FRAME_PAD | ISO15765_ADDR_TYPE,
     {0xAA, 0xBB, 0x07, 0xE0, 0x55, 0x3E},
     7 + 6,
     {0x02, 0x00, 0x00, 0x07, 0xE0, 0x55, 0x3E}},
    {"ISO 15765 type 3: 29-bit, extended addressing",
     KIND_ISO15765,
     1,
     {0x03, 0x18, 0xDA, 0x10, 0xF1, 0x55, 0x3E},
     ISO15765_FRAME_PAD | ISO15765_ADDR_TYPE | CAN_29BIT_ID,
     {0x18, 0xDA, 0x10, 0xF1, 0x55, 0x3E},
     7 + 6,
     {0x03, 0x18, 0xDA, 0x10, 0xF1, 0x55, 0x3E}},
    {"ISO 9141 converted: checksum appended",
     KIND_ISO9141,
     1,
     {0x03,              // 3 header bytes (log only)
      0x68, 0x6A, 0xF1,  // header
      0x01, 0x00},       // data
     0,
     {0x68, 0x6A, 0xF1, 0x01, 0x00, 0xC4},  // checksum: low byte of the sum 0x1C4
     6 + 5,
     {0x03, 0x68, 0x6A, 0xF1, 0x01, 0x00}},
    {"KWP2000 raw: sent as given",
     KIND_KWP2000,
     0,
     {0x03, 0xC1, 0x33, 0xF1, 0x81, 0x66},  // the application's checksum
     0,
     {0xC1, 0x33, 0xF1, 0x81, 0x66},
     6 + 5,
     {0x03, 0xC1, 0x33, 0xF1, 0x81, 0x66}},
    {"J1850: the whole message",
     KIND_J1850_104K,
     1,
     {0x68, 0x6A, 0xF1, 0x01, 0x00},
     0,
     {0x68, 0x6A, 0xF1, 0x01, 0x00},
     5 + 7,
     {0x68, 0x6A, 0xF1, 0x01, 0x00}},
    {"ALDL: the whole message", KIND_ALDL, 1, {0xF4, 0x56, 0x01}, 0, {0xF4, 0x56, 0x01}, 3 + 5, {0xF4, 0x56, 0x01}},
};

TEST_F(TransmitTest, EveryLayoutIsConvertedAndKeptForItsEcho) {
    for (const ConvertCase& c : kCases) {
        SCOPED_TRACE(c.name);
        fake::Fake().ClearCalls();
        int16_t id = AddClient(c.kind);
        Client(id).Settings.J1708ChecksumByDriver = c.checksumByDriver;
        Client(id).Settings.ISO9141ChecksumByDriver = c.checksumByDriver;

        Sent sent = Send(id, c.message);

        EXPECT_EQ(sent.result, 0);
        auto writes = Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].args, (std::vector<uint32_t>{kChannel, 1, 0}));  // channel, count 1, time-out 0
        const PASSTHRU_MSG& msg = writes[0].messages.at(0);
        EXPECT_EQ(msg.ProtocolID, kClientProtocolId);
        EXPECT_EQ(msg.TxFlags, kClientBits | c.txFlags);
        EXPECT_EQ(msg.RxStatus, 0u);
        EXPECT_EQ(msg.ExtraDataIndex, 0u);
        EXPECT_EQ(fake::DataOf(msg), c.data);
        EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, c.echoLength);
        EXPECT_EQ(EchoCopy(id, c.message.size()), c.echo);
        EXPECT_EQ(sent.buffer, c.message) << "the application's buffer is never changed";
    }
}

// The sizes at both ends of every accepted range, with the DataSize written.
struct EdgeCase {
    int32_t kind;
    int16_t checksumByDriver;
    Bytes head;
    int16_t size;
    uint32_t dataSize;
};

const EdgeCase kAcceptedEdges[] = {
    {KIND_J1708, 1, {}, 2, 2},         {KIND_J1708, 1, {}, 507, 507},        {KIND_J1939, 1, {}, 6, 4},
    {KIND_J1939, 1, {}, 14, 12},  // 8 data bytes: one frame
    {KIND_CAN, 1, {0x00}, 3, 4},       {KIND_CAN, 1, {0x00}, 11, 12},        {KIND_CAN, 1, {0x01}, 5, 4},
    {KIND_CAN, 1, {0x01}, 13, 12},     {KIND_ISO15765, 1, {0x00}, 6, 4},     {KIND_ISO15765, 1, {0x02}, 4102, 4101},
    {KIND_ISO9141, 0, {}, 2, 1},       {KIND_ISO9141, 0, {}, 4129, 4128},  // raw: fills the data area
    {KIND_KWP2000, 1, {}, 4128, 4128},  // converted: 4127 line bytes and the checksum
    {KIND_J1850_416K, 1, {}, 1, 1},    {KIND_J1850_416K, 1, {}, 4099, 4099}, {KIND_ALDL, 1, {}, 1, 1},
    {KIND_ALDL, 1, {}, 173, 173},
};

TEST_F(TransmitTest, BothEndsOfEveryAcceptedRangeAreWritten) {
    for (const EdgeCase& c : kAcceptedEdges) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << c.size);
        fake::Fake().ClearCalls();
        int16_t id = AddClient(c.kind);
        Client(id).Settings.ISO9141ChecksumByDriver = c.checksumByDriver;
        Sent sent = Send(id, MessageOf(static_cast<size_t>(c.size), c.head));
        EXPECT_EQ(sent.result, 0) << LastErrorText();
        auto writes = Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].messages.at(0).DataSize, c.dataSize);
    }
}

TEST_F(TransmitTest, ConvertTxMessageRefusesKindsWithoutALayoutAndMessagesThatDoNotFit) {
    LogCapture log;
    PASSTHRU_MSG msg{};
    Bytes message = MessageOf(8, {0x00});
    for (int32_t kind : {int32_t{KIND_UNUSED}, int32_t{KIND_CEC1}, int32_t{14}}) {
        AddClient(kind);
        EXPECT_EQ(ConvertTxMessage(3, message.data(), 8, &msg), ERR_MESSAGE_NOT_SENT);
        EXPECT_TRUE(log.HasLine("   ProtocolID not found " + std::to_string(kind)));
    }
    // A caller that skipped the size check: nothing is read past the message.
    AddClient(KIND_J1939);
    Bytes shortMessage = MessageOf(3);
    EXPECT_EQ(ConvertTxMessage(3, shortMessage.data(), 3, &msg), ERR_MESSAGE_NOT_SENT);
}

TEST_F(TransmitTest, J1939EchoNormalisationIsUnchangedByASecondConversion) {
    // The periodic broadcast list converts too; the copy of the last send
    // keeps describing that send.
    int16_t id = AddClient(KIND_J1939);
    Send(id, {0x12, 0xEF, 0x00, 0x83, 0x25, 0x33, 0xAA});
    Bytes before = EchoCopy(id, 7);
    PASSTHRU_MSG msg{};
    Bytes other = {0x44, 0xFE, 0x00, 0x06, 0x25, 0x00, 0x01};  // a PDU2 message
    ASSERT_EQ(ConvertTxMessage(3, other.data(), 7, &msg), 0);
    EXPECT_EQ(EchoCopy(id, 7), before);
    EXPECT_EQ(before, (Bytes{0x00, 0xEF, 0x00, 0x03, 0x25, 0x33, 0xAA}));
}

}  // namespace
}  // namespace txtest
