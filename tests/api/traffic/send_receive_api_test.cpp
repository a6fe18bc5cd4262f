// Sending and receiving together through the exports: another client of the
// channel and another device on the bus receive what a client sends, the
// sender's own echo as its echo setting says, and blocking sends completed
// by their loopback.
#include "support/test_window.h"
#include "traffic_fixture.h"

namespace traffictest {
namespace {

constexpr uint32_t kId = 0x18EF2500;

// An extended CAN message in the RP1210 transmit layout.
Bytes ExtendedMessage(uint32_t id, const Bytes& data) {
    Bytes m = {1,  // extended
               static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
               static_cast<uint8_t>(id)};
    m.reserve(m.size() + data.size());  // reserved first: GCC 12 reports a false overrun in the insert otherwise
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

int16_t Send(int16_t clientId, const Bytes& message, int16_t notify = 0, int16_t block = 0) {
    Bytes copy = message;
    return RP1210_SendMessage(clientId, reinterpret_cast<char*>(copy.data()), static_cast<int16_t>(copy.size()), notify,
                              block);
}

TEST_F(TrafficTest, WhatOneClientSendsAnotherClientAndAnotherDeviceReceive) {
    int16_t sender = Connect(1, "CAN");
    int16_t neighbour = Connect(1, "CAN");
    int16_t remote = Connect(9, "CAN");
    ASSERT_EQ(sender, 10) << ReadLastError().text;
    ASSERT_EQ(neighbour, 11) << ReadLastError().text;
    ASSERT_EQ(remote, 12) << ReadLastError().text;
    for (int16_t id : {sender, neighbour, remote}) SetPassAll(id);

    ASSERT_EQ(Send(sender, ExtendedMessage(kId, {0x11, 0x22})), 0) << ReadLastError().text;
    Bytes read;
    for (int16_t id : {neighbour, remote}) {
        ASSERT_EQ(Read(id, read, 1), 11) << id;
        EXPECT_EQ(IdOf(read), kId);
        EXPECT_EQ(read[9], 0x11);
        EXPECT_EQ(read[10], 0x22);
    }
    SetReadTimeoutCapForTests(200);
    EXPECT_EQ(Read(sender, read, 1), 0);  // its own echo is off
}

TEST_F(TrafficTest, TheSenderReadsItsOwnEchoWhileEchoIsOn) {
    int16_t sender = Connect(1, "CAN");
    int16_t neighbour = Connect(1, "CAN");
    ASSERT_EQ(sender, 10) << ReadLastError().text;
    ASSERT_EQ(neighbour, 11) << ReadLastError().text;
    SetPassAll(sender);
    SetPassAll(neighbour);
    SetEcho(sender, 1);
    SetEcho(neighbour, 1);
    ASSERT_EQ(Send(sender, ExtendedMessage(kId, {0x33})), 0) << ReadLastError().text;
    Bytes read;
    ASSERT_EQ(Read(sender, read, 1), 11);
    EXPECT_EQ(read[4], 1);  // echo byte: its own transmission
    EXPECT_EQ(read[5], 1);  // extended
    EXPECT_EQ(read[10], 0x33);
    ASSERT_EQ(Read(neighbour, read, 1), 11);
    EXPECT_EQ(read[4], 0);  // another client's transmission is an ordinary message
}

TEST_F(TrafficTest, ABlockingSendIsCompletedByItsLoopback) {
    int16_t sender = Connect(1, "CAN");
    ASSERT_EQ(sender, 10) << ReadLastError().text;
    // Echo off and nothing received: the loopback still completes the send.
    EXPECT_EQ(Send(sender, ExtendedMessage(kId, {0x44}), 0, 1), 0) << ReadLastError().text;
    QSIM_FRAME frame{};
    ASSERT_EQ(sim.TakeBusFrame(QSIM_BUS_CAN1, &frame, 1000), STATUS_NOERROR);
    EXPECT_EQ(frame.Data[4], 0x44);

    // Held on the bus, the message never loops back: 159 after the block time-out.
    SetBlockTimeout(sender, 300);
    ASSERT_EQ(sim.HoldBus(QSIM_BUS_CAN1, 1), STATUS_NOERROR);
    EXPECT_EQ(Send(sender, ExtendedMessage(kId, {0x45}), 0, 1), ERR_MESSAGE_NOT_SENT);
    EXPECT_TRUE(Logged("RP1210_SendMessage (10) timed out, return 159"));
    ASSERT_EQ(sim.HoldBus(QSIM_BUS_CAN1, 0), STATUS_NOERROR);
}

// J1850 messages shorter than their 3-byte header can be sent; their
// loopback completes a blocking send and reaches the sender as its echo.
TEST_F(TrafficTest, ABlockingJ1850SendOfOneOrTwoBytesIsCompletedByItsLoopback) {
    int16_t sender = Connect(1, "J1850_104K");
    ASSERT_EQ(sender, 10) << ReadLastError().text;
    SetEcho(sender, 1);
    SetBlockTimeout(sender, 2000);  // a lost echo fails in 2 s, not 10
    for (const Bytes& message : {Bytes{0x68}, Bytes{0x68, 0x6A}}) {
        EXPECT_EQ(Send(sender, message, 0, 1), 0) << message.size() << ": " << ReadLastError().text;
        Bytes read;
        ASSERT_EQ(Read(sender, read, 1), static_cast<int16_t>(message.size() + 7)) << message.size();
        EXPECT_EQ(read[4], 1);     // echo byte
        EXPECT_EQ(read[5], 0x00);  // data length after the header, most significant first
        EXPECT_EQ(read[6], 0x00);
        EXPECT_EQ(Bytes(read.begin() + 7, read.end()), message);
    }
}

TEST_F(TrafficTest, ANotifiedSendPostsItsNumberToTheWindow) {
    testenv::TestWindow window;
    ASSERT_TRUE(window.Valid());
    uint32_t errorMessage = plat::RegisterNamedMessage(kErrorMessageName);
    int16_t sender = Connect(1, "CAN", window.Handle());
    ASSERT_EQ(sender, 10) << ReadLastError().text;
    int16_t number = Send(sender, ExtendedMessage(kId, {0x55}), 1);
    ASSERT_GE(number, 1) << ReadLastError().text;
    ASSERT_LE(number, 127);
    auto note = window.Take(5000);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->message, errorMessage);
    EXPECT_EQ(note->wParam, static_cast<uint32_t>(ERR_TXMESSAGE_STATUS));
    EXPECT_EQ(note->lParam, static_cast<uint32_t>(number));
}

}  // namespace
}  // namespace traffictest
