// RP1210_SendQueue: records stamped for the client, checked, written in one
// call and completed by the loopback of the last one.
#include "driver/passthru/call_pacing.h"
#include "transmit_fixture.h"

namespace txtest {
namespace {

// The pacing clock of the queue's writes is the test's: standing still, every
// write that a poll offers again is due at once.
uint64_t gNowUs = 0;
uint64_t TestClock() { return gNowUs; }

constexpr uint32_t kClientBits = 3u << 12;  // client index 3 in TxFlags bits 12..15
constexpr uint32_t kOtherBits = 0xF000;     // an application's stray bits 12..15

class SendQueueTest : public TransmitTest {
  protected:
    void SetUp() override {
        TransmitTest::SetUp();
        gNowUs = 0;
        SetPacingClock(TestClock);
    }
    void TearDown() override {
        SetPacingClock(nullptr);
        TransmitTest::TearDown();
    }
    static PASSTHRU_MSG Record(Bytes data, uint32_t txFlags = 0) {
        return fake::MakeMessage(0, kOtherBits | txFlags, std::move(data));
    }
    int16_t Queue(int16_t clientId, std::vector<PASSTHRU_MSG>& msgs, int16_t count) {
        req = SendQueueRequest{};
        req.ClientID = clientId;
        req.MessageCount = count;
        req.fpMsgs = msgs.data();
        return HandleSendQueue(&req);
    }
    int16_t Queue(int16_t clientId, std::vector<PASSTHRU_MSG>& msgs) {
        return Queue(clientId, msgs, static_cast<int16_t>(msgs.size()));
    }
    int16_t Poll() { return HandleSendQueuePoll(&req); }

    SendQueueRequest req;
};

// Identifier of a J1939 frame: priority 6, data page 0, PF, PS, source 0x25.
Bytes J1939Frame(uint8_t pf, uint8_t ps, uint8_t first) {
    return {0x18,  // priority 6 << 2, data page 0
            pf,    ps,
            0x25,  // source address
            first, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
}

TEST_F(SendQueueTest, AJ1939QueueIsWrittenInOneCallAndEndsWithTheLastLoopback) {
    int16_t id = AddClient(KIND_J1939);
    std::vector<PASSTHRU_MSG> msgs = {Record(J1939Frame(0xEA, 0x00, 1), CAN_29BIT_ID),
                                      Record(J1939Frame(0xEF, 0x30, 2), CAN_29BIT_ID),
                                      Record(J1939Frame(0xFE, 0x10, 3), CAN_29BIT_ID)};
    Client(id).Traffic.TxDone = 1;

    EXPECT_EQ(Queue(id, msgs), 0);

    auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args, (std::vector<uint32_t>{kChannel, 3, 0}));
    for (const PASSTHRU_MSG& m : msgs) {
        EXPECT_EQ(m.ProtocolID, kClientProtocolId);
        EXPECT_EQ(m.TxFlags, kClientBits | CAN_29BIT_ID) << "bits 12..15 replaced, the others kept";
    }
    EXPECT_EQ(req.MessagesSent, 3);
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 12 + 7);
    EXPECT_EQ(EchoCopy(id, 14), (Bytes{0x10,  // PDU specific: PF 0xFE is PDU2
                                       0xFE,  // PDU format
                                       0x00,  // data page
                                       0x06,  // priority
                                       0x25,  // source address
                                       0xFF,  // destination: global
                                       0x03, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));

    EXPECT_EQ(Poll(), ERR_MESSAGE_NOT_SENT) << "TxDone was cleared: the loopback has not come";
    Client(id).Traffic.TxDone = 1;  // as the receive side sets it on the loopback
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(Writes().size(), 1u) << "nothing is written twice";
}

// PF 0xF0 is the first PDU2 format: its PS is the group extension, and
// the echo has the global destination; 0xEF is still PDU1.
TEST_F(SendQueueTest, TheEchoOfALastRecordWithPfF0IsPdu2) {
    int16_t id = AddClient(KIND_J1939);
    std::vector<PASSTHRU_MSG> msgs = {Record(J1939Frame(0xF0, 0x04, 1), CAN_29BIT_ID)};
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(EchoCopy(id, 6), (Bytes{0x04, 0xF0, 0x00, 0x06, 0x25, 0xFF}));
    msgs = {Record(J1939Frame(0xEF, 0x04, 1), CAN_29BIT_ID)};
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(EchoCopy(id, 6), (Bytes{0x00, 0xEF, 0x00, 0x06, 0x25, 0x04}));
}

TEST_F(SendQueueTest, APdu1LastRecordKeepsItsDestination) {
    int16_t id = AddClient(KIND_J1939_2);
    std::vector<PASSTHRU_MSG> msgs = {Record({0x0C, 0xEA, 0x33, 0x25, 0x00, 0xEE, 0x00})};
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(EchoCopy(id, 9), (Bytes{0x00, 0xEA, 0x00, 0x03, 0x25, 0x33, 0x00, 0xEE, 0x00}));
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 7 + 7);
}

TEST_F(SendQueueTest, CanLastRecordsAreCopiedBehindTheirType) {
    int16_t id = AddClient(KIND_CAN);
    std::vector<PASSTHRU_MSG> standard = {Record({0x00, 0x00, 0x01, 0x23, 0xAA, 0xBB})};
    EXPECT_EQ(Queue(id, standard), 0);
    EXPECT_EQ(EchoCopy(id, 5), (Bytes{0x00, 0x01, 0x23, 0xAA, 0xBB}));  // type 0, low identifier bytes, data
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 6 + 4);

    std::vector<PASSTHRU_MSG> extended = {Record({0x18, 0xDA, 0xF1, 0x00, 0xAA}, CAN_29BIT_ID)};
    EXPECT_EQ(Queue(id, extended), 0);
    EXPECT_EQ(EchoCopy(id, 6), (Bytes{0x01, 0x18, 0xDA, 0xF1, 0x00, 0xAA}));  // type 1, identifier, data
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 5 + 6);
}

TEST_F(SendQueueTest, OnlyTheLastCanRecordIsLimitedToOneFrame) {
    int16_t id = AddClient(KIND_CAN_2);
    std::vector<PASSTHRU_MSG> msgs = {Record(Bytes(13, 0x11)), Record(Bytes(12, 0x22))};
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(Writes().size(), 1u);
}

TEST_F(SendQueueTest, J1708EchoLengthFollowsTheChecksumMode) {
    int16_t id = AddClient(KIND_J1708);
    std::vector<PASSTHRU_MSG> msgs = {Record({0x80, 0x01, 0x7F})};  // MID, data, checksum
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(EchoCopy(id, 4), (Bytes{0x00, 0x80, 0x01, 0x7F}));
    // Converted mode delivers the loopback without its checksum: 3 + 5 - 1.
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 7);

    Client(id).Settings.J1708ChecksumByDriver = 0;
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 8);
}

TEST_F(SendQueueTest, AJ1850LastRecordIsCopiedWhole) {
    int16_t id = AddClient(KIND_J1850_416K);
    std::vector<PASSTHRU_MSG> msgs = {Record({0x68, 0x6A, 0xF1})};
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(EchoCopy(id, 3), (Bytes{0x68, 0x6A, 0xF1}));
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 3 + 7);
}

struct QueueRefusal {
    const char* name;
    int32_t kind;
    std::vector<PASSTHRU_MSG> msgs;
    int16_t code;
    const char* text;
};

PASSTHRU_MSG Sized(uint32_t dataSize, uint32_t txFlags = 0) {
    PASSTHRU_MSG m{};
    m.TxFlags = kOtherBits | txFlags;
    m.DataSize = dataSize;  // as the application claims it
    return m;
}

TEST_F(SendQueueTest, BadQueuesAreRefusedBeforeAnythingIsWritten) {
    const QueueRefusal refusals[] = {
        {"J1939 second record of 9 data bytes",
         KIND_J1939,
         {Sized(12), Sized(13), Sized(12)},
         ERR_MESSAGE_NOT_SENT,
         "SenQueue can only send single frame J1939 msgs"},
        {"J1939 record shorter than its identifier",
         KIND_J1939,
         {Sized(12), Sized(3)},
         ERR_MESSAGE_TOO_LONG,
         "SendQueue message 1 shorter than its J1939 identifier - 3"},
        {"CAN 29-bit last record of 9 data bytes",
         KIND_CAN,
         {Sized(12), Sized(13, CAN_29BIT_ID)},
         ERR_MESSAGE_TOO_LONG,
         "CAN 29 Message to long - 13"},
        {"CAN 11-bit last record of 9 data bytes",
         KIND_CAN,
         {Sized(13)},
         ERR_MESSAGE_TOO_LONG,
         "CAN 11 Message to long - 13"},
        {"CAN 11-bit last record shorter than its identifier",
         KIND_CAN_2,
         {Sized(4), Sized(1)},
         ERR_MESSAGE_TOO_LONG,
         "SendQueue message 1 shorter than its CAN identifier - 1"},
        {"CAN record past the data area",
         KIND_CAN,
         {Sized(4129), Sized(8)},
         ERR_MESSAGE_TOO_LONG,
         "SendQueue message 0 too long - 4129"},
        {"J1708 last record past the data area",
         KIND_J1708,
         {Sized(3), Sized(60000)},
         ERR_MESSAGE_TOO_LONG,
         "SendQueue message 1 too long - 60000"},
        {"J1850 record past the data area",
         KIND_J1850_104K,
         {Sized(4129)},
         ERR_MESSAGE_TOO_LONG,
         "SendQueue message 0 too long - 4129"},
        {"ISO 15765 client", KIND_ISO15765, {Sized(8)}, ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID"},
        {"ISO 9141 client", KIND_ISO9141, {Sized(8)}, ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID"},
        {"ALDL client", KIND_ALDL, {Sized(8)}, ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID"},
        {"CEC1 client", KIND_CEC1, {Sized(8)}, ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID"},
    };
    for (QueueRefusal c : refusals) {
        SCOPED_TRACE(c.name);
        fake::Fake().ClearCalls();
        int16_t id = AddClient(c.kind);
        std::memset(Client(id).Traffic.LastTxMessage, 0xEE, kLastTxMessageSize);
        Client(id).Traffic.ExpectedEchoLength = 99;

        EXPECT_EQ(Queue(id, c.msgs), c.code);

        EXPECT_EQ(LastErrorText(), c.text);
        EXPECT_EQ(fake::Fake().CountOf("PassThruWriteMsgs"), 0);
        EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 99);
        EXPECT_EQ(EchoCopy(id, 8), Bytes(8, 0xEE));
        EXPECT_EQ(c.msgs.back().TxFlags & TX_CLIENT_INDEX_MASK, kClientBits) << "records are stamped first";
    }
}

TEST_F(SendQueueTest, ACountBelowOneIsRefusedWithoutTouchingAnything) {
    int16_t id = AddClient(KIND_CAN);
    Client(id).Traffic.TxDone = 1;
    std::vector<PASSTHRU_MSG> msgs = {Record({0x00, 0x00, 0x01, 0x23})};
    for (int16_t count : {0, -1, -32768}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Queue(id, msgs, count), ERR_INVALID_COMMAND);
        EXPECT_EQ(LastErrorText(), "SendQueue message count below 1 - " + std::to_string(count));
    }
    EXPECT_EQ(msgs[0].ProtocolID, 0u);
    EXPECT_EQ(msgs[0].TxFlags, kOtherBits);
    EXPECT_EQ(Client(id).Traffic.TxDone, 1);
    EXPECT_EQ(fake::Fake().CountOf("PassThruWriteMsgs"), 0);
}

TEST_F(SendQueueTest, ALibraryTakingTwoOfFiveGetsTheRestAtTheNextPoll) {
    int16_t id = AddClient(KIND_CAN);
    std::vector<PASSTHRU_MSG> msgs;
    for (uint8_t i = 1; i <= 5; ++i) msgs.push_back(Record({0x00, 0x00, 0x01, 0x23, i}));
    fake::Fake().writeAccepts = {2, 3};
    fake::Fake().lastErrorText = "transmit buffer full";
    fake::Fake().FailNext("PassThruWriteMsgs", ERR_BUFFER_FULL);

    EXPECT_EQ(Queue(id, msgs), ERR_TX_QUEUE_FULL);
    EXPECT_EQ(LastErrorText(), "transmit buffer full");
    EXPECT_EQ(req.MessagesSent, 2);

    EXPECT_EQ(Poll(), ERR_MESSAGE_NOT_SENT) << "even when everything is now written";
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].args, (std::vector<uint32_t>{kChannel, 3, 0}));
    ASSERT_EQ(writes[1].messages.size(), 3u);
    EXPECT_EQ(writes[1].messages[0].Data[4], 3) << "from the first record not yet written";
    EXPECT_EQ(req.MessagesSent, 5);

    EXPECT_EQ(Poll(), ERR_MESSAGE_NOT_SENT) << "waiting for the loopback of the fifth";
    EXPECT_EQ(Writes().size(), 2u);
    Client(id).Traffic.TxDone = 1;
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(EchoCopy(id, 4), (Bytes{0x00, 0x01, 0x23, 0x05})) << "the fifth record's copy";
    EXPECT_EQ(Client(id).Traffic.ExpectedEchoLength, 5 + 4);
}

TEST_F(SendQueueTest, ALibraryClaimingMoreThanOfferedNeverMovesPastTheArray) {
    int16_t id = AddClient(KIND_CAN);
    std::vector<PASSTHRU_MSG> msgs = {Record({0x00, 0x00, 0x01, 0x23}), Record({0x00, 0x00, 0x01, 0x24}),
                                      Record({0x00, 0x00, 0x01, 0x25})};
    fake::Fake().writeOverReports = true;
    fake::Fake().writeAccepts = {1, 40};
    EXPECT_EQ(Queue(id, msgs), 0);
    EXPECT_EQ(req.MessagesSent, 1);
    EXPECT_EQ(Poll(), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.MessagesSent, 3) << "the 40 claimed are counted as the 2 offered";
    EXPECT_EQ(Poll(), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(Writes().size(), 2u);
}

// An adapter whose transmit buffer stays full, each write taking a
// millisecond: the poll cycles that offer the rest again write at most one
// call in five of the worker's time, and the rest goes once it is taken.
TEST_F(SendQueueTest, WritesOfferedAgainByThePollArePaced) {
    constexpr uint64_t kWriteUs = 1000, kRoundTripUs = 20;
    int16_t id = AddClient(KIND_CAN);
    std::vector<PASSTHRU_MSG> msgs = {Record({0x00, 0x00, 0x01, 0x23}), Record({0x00, 0x00, 0x01, 0x24})};
    gNowUs = 7000000;
    fake::Fake().duringWrite = [] { gNowUs += kWriteUs; };
    fake::Fake().writeAccepts = std::deque<uint32_t>(1000, 0);
    fake::Fake().writeAccepts.front() = 1;
    EXPECT_EQ(Queue(id, msgs), 0);
    ASSERT_EQ(req.MessagesSent, 1);
    const uint64_t start = gNowUs;
    for (int n = 0; n < 1000; ++n) {  // 20 ms of poll cycles
        gNowUs += kRoundTripUs;
        ASSERT_EQ(Poll(), ERR_MESSAGE_NOT_SENT);
    }
    const uint64_t writes = Writes().size() - 1;
    EXPECT_GE(writes, 3u);
    EXPECT_LE(writes * kWriteUs * (kPacedGapFactor + 1), gNowUs - start + kPacedGapFactor * kWriteUs);
    EXPECT_EQ(req.MessagesSent, 1);
    fake::Fake().writeAccepts.clear();  // the adapter takes everything again
    gNowUs += kPacedGapFactor * kWriteUs;
    EXPECT_EQ(Poll(), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.MessagesSent, 2);
}

TEST_F(SendQueueTest, BothHandlersCheckTheClientId) {
    std::vector<PASSTHRU_MSG> msgs = {Record({0x00, 0x00, 0x01, 0x23})};
    EXPECT_EQ(Queue(26, msgs), ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(Poll(), ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(Queue(12, msgs), ERR_CLIENT_DISCONNECTED);
    EXPECT_EQ(Poll(), ERR_CLIENT_DISCONNECTED);
    EXPECT_EQ(msgs[0].ProtocolID, 0u);
    EXPECT_EQ(fake::Fake().CountOf("PassThruWriteMsgs"), 0);
}

}  // namespace
}  // namespace txtest
