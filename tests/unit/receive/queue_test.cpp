// The client's ring, the admission rule, ReadMessage with and without the
// echo byte, the overflow report, the read time-out and the flushes.
#include "receive_fixture.h"
#include "support/test_window.h"

namespace rxtest {
namespace {

// A J1939 frame whose first data byte and source address carry a number.
PASSTHRU_MSG Numbered(uint32_t n) {
    return Rx(CAN, {0x18, 0xFE, 0xF1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x00}, CAN_29BIT_ID);
}

// The number of a read J1939 message (echo byte removed).
uint32_t NumberOf(const Bytes& read) { return read[8] | (uint32_t{read[10]} << 8); }

TEST_F(ReceiveTest, TheFullRingDropsThe4000thMessageAndTheReadReportsIt) {
    int j = AddClient(KIND_J1939);
    ASSERT_EQ(ClientData[j].Queue->Capacity, 4000u);
    for (uint32_t n = 0; n < 3999; ++n) ASSERT_EQ(DeliverToClient(j, Numbered(n)), 1) << n;
    EXPECT_EQ(DeliverToClient(j, Numbered(3999)), 0);  // no room: the ring keeps one slot free
    EXPECT_EQ(QueueCount(j), 3999u);

    // The read reports the overflow and hands over the oldest message: the
    // bytes it placed are those of message 0, in a buffer filled before.
    char buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    ReadRequest req;
    req.ClientID = IdOf(j);
    req.fpchAPIMessage = buffer;
    req.BufferSize = sizeof buffer;
    EXPECT_EQ(HandleRead(&req), -ERR_RX_QUEUE_FULL);
    EXPECT_TRUE(Logged("   Read Error -139"));
    ASSERT_EQ(req.BytesRead, 12);
    EXPECT_EQ(NumberOf(Bytes(buffer, buffer + 12)), 0u);
    EXPECT_EQ(static_cast<uint8_t>(buffer[12]), 0x5A) << "nothing past the message";
    EXPECT_EQ(QueueCount(j), 3998u);
    Bytes out;
    EXPECT_EQ(Read(j, out), 12);
    EXPECT_EQ(NumberOf(out), 1u);
    // One slot past the end of the ring is reused; the reads go on in order.
    EXPECT_EQ(DeliverToClient(j, Numbered(4000)), 1);
    for (uint32_t n = 2; n < 3999; ++n) ASSERT_EQ(NumberOf(ReadBytes(j)), n);
    EXPECT_EQ(NumberOf(ReadBytes(j)), 4000u);
    EXPECT_EQ(QueueCount(j), 0u);
}

TEST_F(ReceiveTest, AFullIso15765QueueReadsNormally) {
    int j = AddClient(KIND_ISO15765);
    uint32_t capacity = ClientData[j].Queue->Capacity;
    for (uint32_t n = 0; n + 1 < capacity; ++n)
        ASSERT_EQ(DeliverToClient(j, Rx(ISO15765, {0, 0, 7, 0xE8, static_cast<uint8_t>(n)})), 1);
    Bytes out;
    EXPECT_EQ(Read(j, out), 12);  // 13 stored, the echo byte removed
    EXPECT_EQ(out[11], 0);
}

TEST_F(ReceiveTest, EchoOffRemovesTheEchoByteAndATooSmallBufferKeepsTheMessage) {
    int j = AddClient(KIND_J1939);
    PASSTHRU_MSG msg = Rx(CAN, {0x18, 0xFE, 0xF1, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, CAN_29BIT_ID);
    ASSERT_EQ(DeliverToClient(j, msg), 1);  // 19 bytes stored
    Bytes out;
    EXPECT_EQ(Read(j, out, 17), -ERR_MESSAGE_TOO_LONG);
    EXPECT_EQ(ReadLastError().text, std::string("J1939 Data Received larger than buffer"));
    EXPECT_EQ(QueueCount(j), 1u);
    EXPECT_EQ(Read(j, out, 18), 18);
    EXPECT_EQ(out, (Bytes{0x01, 0x02, 0x03, 0x04,  // time stamp
                          0xF1, 0xFE, 0x00, 0x06, 0x00, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(Logged("   Read Message (10) Size 18"));

    ClientData[j].Settings.EchoTxMessages = 1;
    ASSERT_EQ(DeliverToClient(j, msg), 1);
    EXPECT_EQ(Read(j, out, 18), -ERR_MESSAGE_TOO_LONG);
    EXPECT_EQ(Read(j, out, 19), 19);
    EXPECT_EQ(out[4], 0);  // echo byte
    EXPECT_EQ(out[5], 0xF1);
}

TEST_F(ReceiveTest, TooLargeTextsByKind) {
    const std::pair<int32_t, const char*> kinds[] = {
        {KIND_CEC1, "J1708 Data Received larger than buffer"},
        {KIND_KWP2000, "ISO9141 Data Received larger than buffer"},
        {KIND_ISO15765_2, "ISO15765 Data Received larger than buffer"},
        {KIND_ALDL, "ALDL Data Received larger than buffer"},
    };
    for (const auto& [kind, text] : kinds) EXPECT_STREQ(RxTraitsOf(kind).TooLargeText, text);
    int j = AddClient(KIND_ALDL);
    ASSERT_EQ(DeliverToClient(j, Rx(GM_UART_PS, {0xF0, 0x56})), 1);
    Bytes out;
    EXPECT_EQ(Read(j, out, -5), -ERR_MESSAGE_TOO_LONG);
    EXPECT_EQ(ReadLastError().text, std::string("ALDL Data Received larger than buffer"));
    EXPECT_EQ(Read(j, out, 6), 6);
}

TEST_F(ReceiveTest, ReadsOfUnknownAndDisconnectedClients) {
    Bytes out;
    ReadRequest req;
    char buffer[32];
    req.fpchAPIMessage = buffer;
    req.BufferSize = sizeof buffer;
    req.ClientID = 26;
    EXPECT_EQ(HandleRead(&req), -ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(ReadLastError().text, std::string("Invalid Client ID, Range 10 to 25"));
    req.ClientID = 10;
    EXPECT_EQ(HandleRead(&req), -ERR_CLIENT_DISCONNECTED);
    EXPECT_EQ(ReadLastError().text, std::string("Client ID is Disconnected"));
    EXPECT_TRUE(Logged("LOG_ERROR_Exp"));
}

// The read time-out is measured from the call's start: a start far enough
// back stands in for the time that passed.
TEST_F(ReceiveTest, ABlockingReadEndsAfterItsTimeoutCappedAtSevenSeconds) {
    int j = AddClient(KIND_CAN);
    char buffer[32];
    ReadRequest req;
    req.ClientID = IdOf(j);
    req.fpchAPIMessage = buffer;
    req.BufferSize = sizeof buffer;
    req.Block = 1;
    req.CallStart = plat::TickCount() - 6900;  // the default 10000 ms, capped at 7000
    EXPECT_EQ(HandleRead(&req), 0);
    EXPECT_EQ(req.Block, 1);
    req.CallStart = plat::TickCount() - 7100;
    EXPECT_EQ(HandleRead(&req), 0);
    EXPECT_EQ(req.Block, 0);
    EXPECT_TRUE(Logged("RP1210_ReadMessage (10) timed out, return 0"));

    ClientData[j].Settings.BlockTimeout = 2000;
    req.Block = 1;
    req.CallStart = plat::TickCount() - 1900;
    EXPECT_EQ(HandleRead(&req), 0);
    EXPECT_EQ(req.Block, 1);
    req.CallStart = plat::TickCount() - 2100;
    EXPECT_EQ(HandleRead(&req), 0);
    EXPECT_EQ(req.Block, 0);

    ClientData[j].Settings.BlockingAllowed = 0;
    req.Block = 1;
    req.CallStart = plat::TickCount();
    EXPECT_EQ(HandleRead(&req), 0);
    EXPECT_EQ(req.Block, 0);
}

TEST_F(ReceiveTest, AReadOfAnEmptyQueuePollsTheChannel) {
    int j = AddClient(KIND_CAN);
    Queue(Rx(CAN, {0, 0, 1, 0x23, 0x44}));
    Bytes out;
    EXPECT_EQ(Read(j, out), 8);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 1);
    EXPECT_EQ(out, (Bytes{0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x23, 0x44}));
}

TEST_F(ReceiveTest, FlushDiscardsEveryWaitingMessage) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 10; ++n) DeliverToClient(j, Rx(CAN, {0, 0, 1, 0x23, static_cast<uint8_t>(n)}));
    EXPECT_EQ(QueueCount(j), 10u);
    FlushRxQueue(j);
    EXPECT_EQ(QueueCount(j), 0u);
    DeliverToClient(j, Rx(CAN, {0, 0, 1, 0x23, 0x77}));
    EXPECT_EQ(ReadBytes(j).back(), 0x77);
}

TEST_F(ReceiveTest, TheTransmitBufferIsClearedOnlyForAClientAloneOnItsChannel) {
    int a = AddClient(KIND_CAN);
    int b = AddClient(KIND_CAN);
    EXPECT_EQ(ClearTxBuffer(a), 0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruIoctl"), 0);
    ClientData[b].DeviceIndex = -1;
    PublishClientDeviceIndex(b, -1);
    EXPECT_EQ(ClearTxBuffer(a), 0);
    auto calls = fake::Fake().CallsOf("PassThruIoctl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{kChannel, CLEAR_TX_BUFFER}));
    fake::Fake().FailNext("PassThruIoctl", ERR_FAILED);
    EXPECT_EQ(ClearTxBuffer(a), ERR_HARDWARE_NOT_RESPONDING);
}

TEST_F(ReceiveTest, NotificationsGoToTheClientsWindow) {
    testenv::TestWindow window;
    ASSERT_TRUE(window.Valid());
    int j = AddClient(KIND_CAN);
    ClientData[j].HwndClient = window.Handle();
    ClientData[j].RxMessageId = 0xC100;
    ClientData[j].ErrorMessageId = 0xC101;
    NotifyClient(j, ERR_TXMESSAGE_STATUS, 7);
    Queue(Rx(CAN, {0, 0, 1, 0x23, 0x01}));
    Queue(Rx(CAN, {0, 0, 1, 0x23, 0x02}));
    PollConnection(0);
    auto first = window.Take(1000);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->message, 0xC101u);
    EXPECT_EQ(first->wParam, static_cast<uint32_t>(ERR_TXMESSAGE_STATUS));
    EXPECT_EQ(first->lParam, 7u);
    for (int k = 0; k < 2; ++k) {  // one receive message per queued message
        auto note = window.Take(1000);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->message, 0xC100u);
        EXPECT_EQ(note->wParam, 0u);
        EXPECT_EQ(note->lParam, 0u);
    }
    // Without the message id, or for no client, nothing is posted.
    ClientData[j].ErrorMessageId = 0;
    NotifyClient(j, ERR_TXMESSAGE_STATUS, 8);
    NotifyClient(16, ERR_TXMESSAGE_STATUS, 8);
    NotifyClient(-1, ERR_TXMESSAGE_STATUS, 8);
    EXPECT_FALSE(window.Take(50).has_value());
}

}  // namespace
}  // namespace rxtest
