// The echo of a J1939 client's own frames that the J1939 services take
// (requests, NAME management, transport frames to our addresses): sent
// through the transmit path, looped back by the adapter, read by the poll.
#include "driver/j1939/j1939.h"
#include "receive_fixture.h"

namespace rxtest {
namespace {

constexpr uint8_t kOwnAddress = 0xF9;    // held by the sending client
constexpr uint8_t kOtherAddress = 0x80;  // held by a second client of the channel

// A claimed address as a finished claim leaves it.
void Hold(int slotIndex, uint8_t address, int member) {
    AddressSlot& slot = ConnectData[0].AddressSlots[slotIndex];
    ResetAddressSlot(slot);
    slot.ProtocolId = CAN;
    slot.OwnerClient = member;
    slot.Address = address;
    slot.Claim.State = ClaimState::HaveAddress;
    for (uint8_t& byte : slot.Name) byte = static_cast<uint8_t>(0x10 + slotIndex);
    slot.Members[member] = true;
}

class J1939Echo : public ReceiveTest {
  protected:
    void SetUp() override {
        ReceiveTest::SetUp();
        ConnectData[0].ProtocolID = CAN;
        ConnectData[0].IsAppPacketizingIncomingMsgs = 0;
        sender = AddJ1939Client();
        other = AddJ1939Client();
        Hold(0, kOwnAddress, sender);
        Hold(1, kOtherAddress, other);
        ClientData[sender].Settings.EchoTxMessages = 1;
        ClientData[other].Settings.EchoTxMessages = 1;
    }
    static int AddJ1939Client() {
        int j = AddClient(KIND_J1939);
        ClientData[j].ProtocolID = CAN;
        return j;
    }
    // Sends a message in the J1939 transmit layout, blocking, and hands the
    // adapter's loopback of every frame written to the next read.
    int16_t SendAndLoopBack(const Bytes& message) {
        fake::Fake().ClearCalls();
        SendRequest req;
        req.ClientID = IdOf(sender);
        Bytes copy = message;
        req.fpchClientMessage = reinterpret_cast<char*>(copy.data());
        req.MessageSize = static_cast<int16_t>(copy.size());
        req.Block = 1;
        int16_t result = HandleSend(&req, 0);
        LoopBackWritten();
        return result;
    }
    // The adapter's loopback of every frame written so far, for the next read.
    static void LoopBackWritten() {
        for (const fake::Call& call : fake::Fake().CallsOf("PassThruWriteMsgs")) {
            for (PASSTHRU_MSG msg : call.messages) {
                msg.RxStatus = CAN_29BIT_ID | TX_MSG_TYPE;
                msg.ExtraDataIndex = msg.DataSize;
                msg.Timestamp = kStamp;
                Queue(msg);
            }
        }
        fake::Fake().ClearCalls();
    }
    // The frames the driver wrote since the last call.
    static std::vector<Bytes> Written() {
        std::vector<Bytes> frames;
        for (const fake::Call& call : fake::Fake().CallsOf("PassThruWriteMsgs"))
            for (const PASSTHRU_MSG& msg : call.messages) frames.push_back(fake::DataOf(msg));
        fake::Fake().ClearCalls();
        return frames;
    }
    int sender = -1;
    int other = -1;
};

// A frame of the sender: PGN bytes, how/priority, source, destination, data.
struct OwnFrameCase {
    const char* name;
    Bytes message;     // RP1210 J1939 transmit layout
    Bytes echo;        // what the sender reads, from the PDU specific byte on
    bool answered;     // the J1939 services answer it on the bus
    bool othersSeeIt;  // the second client gets it as a received message
};

const OwnFrameCase kOwnFrames[] = {
    {"global request for Address Claimed",
     {0x00, 0xEA, 0x00, 0x06, kOwnAddress, 0xFF, 0x00, 0xEE, 0x00},
     {0x00, 0xEA, 0x00, 0x06, kOwnAddress, 0xFF, 0x00, 0xEE, 0x00},
     true,
     false},
    {"request for Address Claimed to our other address",
     {0x00, 0xEA, 0x00, 0x06, kOwnAddress, kOtherAddress, 0x00, 0xEE, 0x00},
     {0x00, 0xEA, 0x00, 0x06, kOwnAddress, kOtherAddress, 0x00, 0xEE, 0x00},
     true,
     false},
    {"global NAME management: request for the current NAME",
     {0x00, 0x93, 0x00, 0x06, kOwnAddress, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {0x00, 0x93, 0x00, 0x06, kOwnAddress, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     true,
     false},
    {"TP.CM Abort to our other address",
     {0x00, 0xEC, 0x00, 0x07, kOwnAddress, kOtherAddress, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00},
     {0x00, 0xEC, 0x00, 0x07, kOwnAddress, kOtherAddress, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xEF, 0x00},
     false,
     false},
    {"TP.DT to our other address",
     {0x00, 0xEB, 0x00, 0x07, kOwnAddress, kOtherAddress, 0x01, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17},
     {0x00, 0xEB, 0x00, 0x07, kOwnAddress, kOtherAddress, 0x01, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17},
     false,
     false},
    {"Address Claimed from our address (never taken)",
     {0x00, 0xEE, 0x00, 0x06, kOwnAddress, 0xFF, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},
     {0x00, 0xEE, 0x00, 0x06, kOwnAddress, 0xFF, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},
     false,
     true},
};

TEST_F(J1939Echo, TheSenderGetsTheEchoOfItsOwnFrameWhateverTheServicesDoWithIt) {
    for (const OwnFrameCase& c : kOwnFrames) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SendAndLoopBack(c.message), 0);
        ASSERT_EQ(ClientData[sender].Traffic.TxDone, 0);
        PollConnection(0);
        // The echo completes the blocking send and is queued with echo byte 1.
        EXPECT_EQ(ClientData[sender].Traffic.TxDone, 1);
        ASSERT_EQ(QueueCount(sender), 1u);
        Bytes read = ReadBytes(sender);
        ASSERT_EQ(read.size(), c.echo.size() + 5);
        EXPECT_EQ(read[4], 1);
        EXPECT_EQ(Bytes(read.begin() + 5, read.end()), c.echo);
        EXPECT_EQ(QueueCount(other), c.othersSeeIt ? 1u : 0u);
        if (QueueCount(other) != 0) {
            EXPECT_EQ(ReadBytes(other)[4], 0);  // no echo of the other client
        }
        EXPECT_EQ(!Written().empty(), c.answered);
    }
}

// The request's answer: our own address claimed again, and the echo is read
// once, not again at the next poll.
TEST_F(J1939Echo, TheGlobalRequestIsAnsweredAndEchoedOnce) {
    ASSERT_EQ(SendAndLoopBack(kOwnFrames[0].message), 0);
    PollConnection(0);
    std::vector<Bytes> answers = Written();
    ASSERT_EQ(answers.size(), 2u);  // one Address Claimed per held address
    EXPECT_EQ(answers[0], (Bytes{0x18, 0xEE, 0xFF, kOwnAddress, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}));
    EXPECT_EQ(QueueCount(sender), 1u);
    // The request looped back once more (a library that repeats itself) is
    // no echo of a frame that is still waiting.
    PASSTHRU_MSG again = Loopback(sender, CAN, {0x18, 0xEA, 0xFF, kOwnAddress, 0x00, 0xEE, 0x00}, CAN_29BIT_ID);
    Queue(again);
    PollConnection(0);
    EXPECT_EQ(QueueCount(sender), 1u);
    // Echo off: the echo still completes a blocking send, and nothing is queued.
    ReadBytes(sender);
    ClientData[sender].Settings.EchoTxMessages = 0;
    ASSERT_EQ(SendAndLoopBack(kOwnFrames[0].message), 0);
    PollConnection(0);
    EXPECT_EQ(ClientData[sender].Traffic.TxDone, 1);
    EXPECT_EQ(QueueCount(sender), 0u);
}

// A send queue's frames are the client's own as well.
TEST_F(J1939Echo, ARequestSentInASendQueueIsEchoed) {
    fake::Fake().ClearCalls();
    PASSTHRU_MSG records[] = {
        fake::MakeMessage(CAN, CAN_29BIT_ID, {0x18, 0xEA, 0xFF, kOwnAddress, 0x00, 0xEE, 0x00}),
    };
    SendQueueRequest req;
    req.ClientID = IdOf(sender);
    req.MessageCount = 1;
    req.fpMsgs = records;
    ASSERT_EQ(HandleSendQueue(&req), 0);
    LoopBackWritten();
    PollConnection(0);
    EXPECT_EQ(ClientData[sender].Traffic.TxDone, 1);
    ASSERT_EQ(QueueCount(sender), 1u);
    EXPECT_EQ(ReadBytes(sender),
              (Bytes{0x01, 0x02, 0x03, 0x04, 0x01, 0x00, 0xEA, 0x00, 0x06, kOwnAddress, 0xFF, 0x00, 0xEE, 0x00}));
}

// The frames the driver's transport writes for a client carry its sender
// tag too; their loopbacks stay with the transport (the sender's echo is the
// reassembled message), so the client reads no packet.
TEST_F(J1939Echo, TheTransportsOwnFramesAreNoEchoOfTheClient) {
    Bytes message = {0x00, 0xEF, 0x00, 0x07, kOwnAddress, 0x25};
    for (int i = 0; i < 20; ++i) message.push_back(static_cast<uint8_t>(i));
    ASSERT_EQ(SendAndLoopBack(message), 0);  // the RTS
    PollConnection(0);
    EXPECT_EQ(QueueCount(sender), 0u);
    EXPECT_EQ(QueueCount(other), 0u);
}

}  // namespace
}  // namespace rxtest
