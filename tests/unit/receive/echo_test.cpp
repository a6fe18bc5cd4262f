// The echo byte and the own-echo match that completes a blocking send, and
// the send poll that reports it.
#include "receive_fixture.h"

namespace rxtest {
namespace {

// The client sent S (its LastTxMessage) and waits for its loopback.
void AwaitEcho(int j, const Bytes& s, int32_t expectedLength) {
    TrafficClientState& traffic = ClientData[j].Traffic;
    std::memcpy(traffic.LastTxMessage, s.data(), s.size());
    traffic.ExpectedEchoLength = expectedLength;
    traffic.TxDone = 0;
}

const Bytes kCanId = {0x18, 0xDA, 0xF1, 0x10, 0xAA};            // extended identifier and one data byte
const Bytes kCanLastTx = {0x01, 0x18, 0xDA, 0xF1, 0x10, 0xAA};  // type 1, identifier, data
constexpr int32_t kCanEchoLength = 11;                          // 5 + type + 4 id + 1 data

TEST_F(ReceiveTest, AnOwnEchoCompletesTheSendAndIsQueuedOnlyWithEchoOn) {
    int j = AddClient(KIND_CAN);
    AwaitEcho(j, kCanLastTx, kCanEchoLength);
    EXPECT_EQ(DeliverToClient(j, Loopback(j, CAN, kCanId, CAN_29BIT_ID)), 0);  // echo off: not queued
    EXPECT_EQ(ClientData[j].Traffic.TxDone, 1);

    AwaitEcho(j, kCanLastTx, kCanEchoLength);
    ClientData[j].Settings.EchoTxMessages = 1;
    EXPECT_EQ(DeliverToClient(j, Loopback(j, CAN, kCanId, CAN_29BIT_ID)), 1);
    EXPECT_EQ(ClientData[j].Traffic.TxDone, 1);
    Bytes read = ReadBytes(j);
    ASSERT_EQ(read.size(), 11u);
    EXPECT_EQ(read[4], 1);  // echo byte
}

TEST_F(ReceiveTest, TheEchoMustMatchItsBytesAndLength) {
    int j = AddClient(KIND_CAN);
    AwaitEcho(j, kCanLastTx, kCanEchoLength + 1);
    DeliverToClient(j, Loopback(j, CAN, kCanId, CAN_29BIT_ID));
    EXPECT_EQ(ClientData[j].Traffic.TxDone, 0);
    AwaitEcho(j, {0x01, 0x18, 0xDA, 0xF1, 0x10, 0xAB}, kCanEchoLength);
    DeliverToClient(j, Loopback(j, CAN, kCanId, CAN_29BIT_ID));
    EXPECT_EQ(ClientData[j].Traffic.TxDone, 0);
    // Another client's loopback is no echo of this one.
    int other = AddClient(KIND_CAN);
    AwaitEcho(j, kCanLastTx, kCanEchoLength);
    EXPECT_EQ(DeliverToClient(j, Loopback(other, CAN, kCanId, CAN_29BIT_ID)), 1);  // an ordinary message
    EXPECT_EQ(ClientData[j].Traffic.TxDone, 0);
}

TEST_F(ReceiveTest, EchoComparisonsOfEachKind) {
    // J1708, converted mode: MID and data against LastTxMessage from byte 1
    // (byte 0 is the priority); the checksum is not counted.
    int j1708 = AddClient(KIND_J1708);
    AwaitEcho(j1708, {0x08, 0x80, 0x01}, 7);
    DeliverToClient(j1708, Loopback(j1708, J1708_PS, {0x80, 0x01, 0x7F}));
    EXPECT_EQ(ClientData[j1708].Traffic.TxDone, 1);

    // J1939: any single frame (expected length below 20) whose bytes match.
    int j1939 = AddClient(KIND_J1939);
    AwaitEcho(j1939, {0xF1, 0xFE, 0x00, 0x06, 0x00, 0xFF, 0x11}, 12);
    DeliverToClient(j1939, Loopback(j1939, CAN, {0x18, 0xFE, 0xF1, 0x00, 0x11}, CAN_29BIT_ID));
    EXPECT_EQ(ClientData[j1939].Traffic.TxDone, 1);
    AwaitEcho(j1939, {0xF1, 0xFE, 0x00, 0x06, 0x00, 0xFF, 0x11}, 20);  // went out by the transport
    DeliverToClient(j1939, Loopback(j1939, CAN, {0x18, 0xFE, 0xF1, 0x00, 0x11}, CAN_29BIT_ID));
    EXPECT_EQ(ClientData[j1939].Traffic.TxDone, 0);

    // ISO 15765: no length condition; a transmit-done indication is no echo.
    int iso = AddClient(KIND_ISO15765);
    AwaitEcho(iso, {0x00, 0x00, 0x00, 0x07, 0xE0, 0x00, 0x3E, 0x00}, 0);
    DeliverToClient(iso, Loopback(iso, ISO15765, {0x00, 0x00, 0x07, 0xE0}, TX_INDICATION));
    EXPECT_EQ(ClientData[iso].Traffic.TxDone, 0);
    DeliverToClient(iso, Loopback(iso, ISO15765, {0x00, 0x00, 0x07, 0xE0, 0x3E, 0x00}));
    EXPECT_EQ(ClientData[iso].Traffic.TxDone, 1);

    // ISO 9141: the message against LastTxMessage from byte 1.
    int kline = AddClient(KIND_ISO9141);
    ClientData[kline].Settings.ISO9141ChecksumByDriver = 0;
    AwaitEcho(kline, {0x03, 0x68, 0x6A, 0xF1}, 9);
    DeliverToClient(kline, Loopback(kline, ISO9141, {0x68, 0x6A, 0xF1}));
    EXPECT_EQ(ClientData[kline].Traffic.TxDone, 1);
}

// On J1850 every loopback is an echo: another client's transmission reaches
// a client only while its echo is on, and completes nothing there.
TEST_F(ReceiveTest, J1850TreatsEveryLoopbackAsAnEcho) {
    int sender = AddClient(KIND_J1850_104K);
    int other = AddClient(KIND_J1850_104K);
    AwaitEcho(other, {0x68, 0x6A, 0xF1, 0x01}, 11);
    PASSTHRU_MSG loopback = Loopback(sender, J1850VPW, {0x68, 0x6A, 0xF1, 0x01});
    EXPECT_EQ(DeliverToClient(other, loopback), 0);
    ClientData[other].Settings.EchoTxMessages = 1;
    EXPECT_EQ(DeliverToClient(other, loopback), 1);
    EXPECT_EQ(ClientData[other].Traffic.TxDone, 0);
    EXPECT_EQ(ReadBytes(other)[4], 1);
}

// A J1850 message of 1 or 2 bytes can be sent; its loopback completes the
// blocking send that waits for it (echo length size + 7).
TEST_F(ReceiveTest, AShortJ1850MessageIsCompletedByItsLoopback) {
    for (const Bytes& sent : {Bytes{0x68}, Bytes{0x68, 0x6A}}) {
        int j = AddClient(KIND_J1850_104K);
        AwaitEcho(j, sent, static_cast<int32_t>(sent.size()) + 7);
        ClientData[j].Settings.EchoTxMessages = 1;
        EXPECT_EQ(DeliverToClient(j, Loopback(j, J1850VPW, sent)), 1) << sent.size();
        EXPECT_EQ(ClientData[j].Traffic.TxDone, 1) << sent.size();
        Bytes read = ReadBytes(j);
        EXPECT_EQ(read.size(), sent.size() + 7);
        EXPECT_EQ(read[4], 1);  // echo byte
    }
}

// A client that takes no delivery (reception off) still has its blocking
// send completed by its loopback.
TEST_F(ReceiveTest, TheEchoMatchRunsForAClientWithReceptionOff) {
    int j = AddClient(KIND_CAN);
    ClientData[j].Settings.ReceiveEnabled = 0;
    AwaitEcho(j, kCanLastTx, kCanEchoLength);
    Queue(Loopback(j, CAN, kCanId, CAN_29BIT_ID));
    PollConnection(0);
    EXPECT_EQ(ClientData[j].Traffic.TxDone, 1);
    EXPECT_EQ(QueueCount(j), 0u);
}

// Frames the J1939 services consume reach no J1939 client; their echo match
// is made without a delivery.
TEST_F(ReceiveTest, TheEchoMatchWithoutDeliveryPublishesNothing) {
    int j = AddClient(KIND_J1939);
    ClientData[j].Settings.EchoTxMessages = 1;
    AwaitEcho(j, {0x00, 0xEC, 0x00, 0x07, 0x00, 0x25, 0x10}, 12);
    MatchEchoWithoutDelivery(j, Loopback(j, CAN, {0x1C, 0xEC, 0x25, 0x00, 0x10}, CAN_29BIT_ID));
    EXPECT_EQ(ClientData[j].Traffic.TxDone, 1);
    EXPECT_EQ(QueueCount(j), 0u);
}

int16_t SendPoll(int j, SendRequest& req) {
    req.ClientID = IdOf(j);
    return HandleSendPoll(&req);
}

TEST_F(ReceiveTest, TheSendPollWaitsForTheEchoUntilTheBlockTimeout) {
    int j = AddClient(KIND_CAN);
    ClientData[j].Traffic.TxDone = 0;
    SendRequest req;
    req.Block = 1;
    req.BlockStart = plat::TickCount();
    EXPECT_EQ(SendPoll(j, req), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 1);
    req.BlockStart = plat::TickCount() - 10001;  // the default block time-out has passed
    EXPECT_EQ(SendPoll(j, req), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 0);

    req.Block = 1;
    ClientData[j].Traffic.TxDone = 1;
    EXPECT_EQ(SendPoll(j, req), 0);

    ClientData[j].Settings.BlockingAllowed = 0;
    ClientData[j].Traffic.TxDone = 0;
    req.BlockStart = plat::TickCount();
    EXPECT_EQ(SendPoll(j, req), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 0);

    int j1939 = AddClient(KIND_J1939);
    ClientData[j1939].Traffic.TxDone = 0;
    EXPECT_EQ(SendPoll(j1939, req), 0);  // a single frame is finished at the first poll

    req.ClientID = 9;
    EXPECT_EQ(HandleSendPoll(&req), ERR_INVALID_CLIENT_ID);
    req.ClientID = 25;
    EXPECT_EQ(HandleSendPoll(&req), ERR_CLIENT_DISCONNECTED);
}

// A blocking J1939 transport send: a failed transfer ends the wait at once;
// a connection-mode one that still runs (its receiver may hold it open)
// waits no longer than the client's block time-out.
TEST_F(ReceiveTest, ABlockingTransportSendEndsWhenItFailsOrTimesOut) {
    int j = AddClient(KIND_J1939);
    ClientRecord& client = ClientData[j];
    client.Traffic.TxDone = 0;
    client.Traffic.ExpectedEchoLength = 40;  // a long message: the transport sends it
    client.Traffic.LastTxMessage[3] = 0x07;  // how/priority: connection mode
    client.Traffic.LastTxMessage[4] = 0x80;  // source address (held by no slot)
    SendRequest req;
    req.Block = 1;
    req.BlockStart = plat::TickCount();
    client.J1939.CmTxPending = 1;
    EXPECT_EQ(SendPoll(j, req), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 1);  // still running
    req.BlockStart = plat::TickCount() - 10001;
    EXPECT_EQ(SendPoll(j, req), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 0);  // the block time-out ends a transfer held open by the peer

    req.Block = 1;
    req.BlockStart = plat::TickCount();
    client.J1939.CmTxPending = 0;
    client.J1939.TransportSendFailed = 1;
    EXPECT_EQ(SendPoll(j, req), ERR_ADDRESS_LOST);  // failed, and the address is gone
    EXPECT_EQ(req.Block, 1);                        // a result other than 159 ends the loop by itself

    AddressSlot& slot = ConnectData[0].AddressSlots[0];  // the client still holds its address
    slot.Address = 0x80;
    slot.Members[j] = true;
    EXPECT_EQ(SendPoll(j, req), ERR_MESSAGE_NOT_SENT);
    EXPECT_EQ(req.Block, 0);  // failed: the wait ends at once, not at the time-out
}

}  // namespace
}  // namespace rxtest
