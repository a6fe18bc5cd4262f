// The J2534 front end over a bus that refuses frames, as a SocketCAN
// interface does when its queue is full or it is down: PassThruWriteMsgs
// reports the refusal with the bus's status and text, counts the messages
// before the refused one as written, and loops back only what went out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quarlex_j2534.h"
#include "quarlex_sim.h"
#include "j2534/socketcan/tests/refusing_backend.h"

extern "C" {
int32_t PassThruOpen(void* pName, uint32_t* pDeviceID);
int32_t PassThruClose(uint32_t DeviceID);
int32_t PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t BaudRate,
                        uint32_t* pChannelID);
int32_t PassThruReadMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout);
int32_t PassThruWriteMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout);
int32_t PassThruStartPeriodicMsg(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pMsgID, uint32_t TimeInterval);
int32_t PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, PASSTHRU_MSG* pMaskMsg,
                               PASSTHRU_MSG* pPatternMsg, PASSTHRU_MSG* pFlowControlMsg, uint32_t* pFilterID);
int32_t PassThruGetLastError(char* pErrorDescription);
int32_t PassThruIoctl(uint32_t ChannelID, uint32_t IoctlID, void* pInput, void* pOutput);
}

namespace {

using Bytes = std::vector<uint8_t>;
using qsim::test::BusBehaviour;

PASSTHRU_MSG Message(uint32_t protocol, const Bytes& data, uint32_t txFlags = 0) {
    PASSTHRU_MSG m{};
    m.ProtocolID = protocol;
    m.TxFlags = txFlags;
    m.DataSize = uint32_t(data.size());
    std::memcpy(m.Data, data.data(), data.size());
    return m;
}

Bytes Can(uint32_t id, Bytes data = {}) {
    Bytes b{uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    b.reserve(b.size() + data.size());  // reserved first: GCC 12 reports a false overrun in the insert otherwise
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::string LastError() {
    char text[80] = {};
    PassThruGetLastError(text);
    return text;
}

BusBehaviour Refusing(uint32_t framesTaken, int32_t status, const char* text) {
    BusBehaviour b;
    b.framesTaken = framesTaken;
    b.status = status;
    b.text = text;
    return b;
}

class RefusingBus : public ::testing::Test {
  protected:
    void SetUp() override {
        qsim::test::SetBusBehaviour(BusBehaviour{});
        ASSERT_EQ(QSim_Reset(), STATUS_NOERROR);
        ASSERT_EQ(PassThruOpen(nullptr, &device), STATUS_NOERROR);
    }
    void TearDown() override {
        qsim::test::SetBusBehaviour(BusBehaviour{});
        PassThruClose(device);
    }

    uint32_t Connect(uint32_t protocol) {
        uint32_t channel = 0;
        EXPECT_EQ(PassThruConnect(device, protocol, 0, 500000, &channel), STATUS_NOERROR) << LastError();
        SCONFIG loopback{LOOPBACK, 1};
        SCONFIG_LIST list{1, &loopback};
        EXPECT_EQ(PassThruIoctl(channel, SET_CONFIG, &list, nullptr), STATUS_NOERROR);
        return channel;
    }
    // The identifiers of the loopback copies and indications waiting on the channel.
    std::vector<uint32_t> LoopedBack(uint32_t channel, uint32_t waitMs = 0) {
        std::vector<uint32_t> ids;
        PASSTHRU_MSG m{};
        uint32_t count = 1;
        while (PassThruReadMsgs(channel, &m, &count, waitMs) == STATUS_NOERROR && count == 1) {
            if (m.RxStatus & TX_MSG_TYPE) ids.push_back(uint32_t(m.Data[2]) << 8 | m.Data[3]);
            count = 1;
        }
        return ids;
    }
    uint32_t IsoTpChannel() {
        uint32_t channel = Connect(ISO15765);
        PASSTHRU_MSG mask = Message(ISO15765, {0xFF, 0xFF, 0xFF, 0xFF});
        PASSTHRU_MSG pattern = Message(ISO15765, Can(0x7E8));
        PASSTHRU_MSG flow = Message(ISO15765, Can(0x7E0));
        uint32_t filter = 0;
        EXPECT_EQ(PassThruStartMsgFilter(channel, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &filter),
                  STATUS_NOERROR);
        return channel;
    }

    uint32_t device = 0;
};

// Three messages in one call, the second refused: one written, the refusal's
// status and text, and only the first looped back. With a time-out the call
// answers the same.
TEST_F(RefusingBus, AWriteReportsTheRefusedMessageAndCountsTheOnesBefore) {
    struct Case {
        int32_t status;
        const char* text;
        uint32_t timeoutMs;
    } cases[] = {
        {ERR_BUFFER_FULL, "the transmit queue is full", 0},
        {ERR_DEVICE_NOT_CONNECTED, "the interface is down", 0},
        {ERR_FAILED, "bus-off", 0},
        {ERR_BUFFER_FULL, "the transmit queue is full", 200},
        {ERR_DEVICE_NOT_CONNECTED, "the interface is down", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.timeoutMs) + " ms");
        uint32_t channel = Connect(CAN);
        qsim::test::SetBusBehaviour(Refusing(1, c.status, c.text));
        PASSTHRU_MSG msgs[3] = {Message(CAN, Can(0x101, {1})), Message(CAN, Can(0x102, {2})),
                                Message(CAN, Can(0x103, {3}))};
        uint32_t count = 3;
        EXPECT_EQ(PassThruWriteMsgs(channel, msgs, &count, c.timeoutMs), c.status);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(LastError(), c.text);
        EXPECT_EQ(LoopedBack(channel), (std::vector<uint32_t>{0x101}));

        // The bus takes frames again: the next write goes out whole.
        qsim::test::SetBusBehaviour(BusBehaviour{});
        count = 2;
        EXPECT_EQ(PassThruWriteMsgs(channel, msgs + 1, &count, c.timeoutMs), STATUS_NOERROR) << LastError();
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(LoopedBack(channel), (std::vector<uint32_t>{0x102, 0x103}));
        PassThruClose(device);
        ASSERT_EQ(PassThruOpen(nullptr, &device), STATUS_NOERROR);
    }
}

// An ISO 15765 message whose single frame or first frame is refused is not
// written: no transmit-done indication, no loopback, and the channel sends
// the next message.
TEST_F(RefusingBus, AnIsoTpMessageWhoseFirstFrameIsRefusedIsNotWritten) {
    struct Case {
        const char* what;
        size_t payload;
    } cases[] = {{"single frame", 5}, {"first frame", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t channel = IsoTpChannel();
        qsim::test::SetBusBehaviour(Refusing(0, ERR_DEVICE_NOT_CONNECTED, "down"));
        PASSTHRU_MSG m = Message(ISO15765, Can(0x7E0, Bytes(c.payload, 0x11)));
        uint32_t count = 1;
        EXPECT_EQ(PassThruWriteMsgs(channel, &m, &count, 0), ERR_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(LastError(), "down");
        EXPECT_EQ(LoopedBack(channel), std::vector<uint32_t>{});

        qsim::test::SetBusBehaviour(BusBehaviour{});
        PASSTHRU_MSG single = Message(ISO15765, Can(0x7E0, {0x3E, 0x00}));
        count = 1;
        EXPECT_EQ(PassThruWriteMsgs(channel, &single, &count, 500), STATUS_NOERROR) << LastError();
        EXPECT_EQ(LoopedBack(channel), (std::vector<uint32_t>{0x7E0}));
        PassThruClose(device);
        ASSERT_EQ(PassThruOpen(nullptr, &device), STATUS_NOERROR);
    }
}

// A consecutive frame refused after the peer's flow control ends the
// message: a blocking write returns the refusal and counts nothing.
TEST_F(RefusingBus, AConsecutiveFrameRefusedEndsTheBlockingWriteWithTheRefusal) {
    uint32_t channel = IsoTpChannel();
    qsim::test::SetBusBehaviour(Refusing(1, ERR_BUFFER_FULL, "the transmit queue is full"));
    // The peer answers the first frame with a flow control: continue, no
    // block limit, no separation time.
    std::thread peer([] {
        QSIM_FRAME f{};
        if (QSim_TakeBusFrame(QSIM_BUS_CAN1, &f, 2000) != STATUS_NOERROR) return;
        const unsigned char flow[] = {0x00, 0x00, 0x07, 0xE8,  // identifier 0x7E8
                                      0x30,                    // flow control: continue to send
                                      0x00,                    // block size: no limit
                                      0x00};                   // STmin: 0 ms
        QSim_InjectFrame(QSIM_BUS_CAN1, 0, flow, sizeof flow, 0);
    });
    PASSTHRU_MSG m = Message(ISO15765, Can(0x7E0, Bytes(40, 0x22)));
    uint32_t count = 1;
    EXPECT_EQ(PassThruWriteMsgs(channel, &m, &count, 3000), ERR_BUFFER_FULL);
    peer.join();
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(LastError(), "the transmit queue is full");
    EXPECT_EQ(LoopedBack(channel), std::vector<uint32_t>{});
}

// A periodic message the bus refuses is lost for that interval, and goes out
// again once the bus takes frames.
TEST_F(RefusingBus, APeriodicMessageGoesOutAgainOnceTheBusTakesFrames) {
    uint32_t channel = Connect(CAN);
    qsim::test::SetBusBehaviour(Refusing(0, ERR_DEVICE_NOT_CONNECTED, "down"));
    PASSTHRU_MSG m = Message(CAN, Can(0x7DF, {0x02, 0x01, 0x00}));
    uint32_t id = 0;
    ASSERT_EQ(PassThruStartPeriodicMsg(channel, &m, &id, 20), STATUS_NOERROR);
    EXPECT_EQ(LoopedBack(channel, 100), std::vector<uint32_t>{});
    qsim::test::SetBusBehaviour(BusBehaviour{});
    PASSTHRU_MSG got{};
    uint32_t count = 1;
    ASSERT_EQ(PassThruReadMsgs(channel, &got, &count, 1000), STATUS_NOERROR);
    EXPECT_NE(got.RxStatus & TX_MSG_TYPE, 0u);
}

// DATA_RATE of a bus with a rate of its own is that rate; a bus without one
// reports the channel's. A rate the bus refuses leaves the channel's as it was.
TEST_F(RefusingBus, DataRateIsTheBusesOwnRateWhereItHasOne) {
    BusBehaviour rated;
    rated.ownRate = 250000;
    rated.rateStatus = ERR_INVALID_BAUDRATE;
    qsim::test::SetBusBehaviour(rated);
    uint32_t channel = 0;
    EXPECT_EQ(PassThruConnect(device, CAN, 0, 500000, &channel), ERR_INVALID_BAUDRATE);
    EXPECT_EQ(LastError(), "the bus runs at another rate");
    ASSERT_EQ(PassThruConnect(device, CAN, 0, 250000, &channel), STATUS_NOERROR) << LastError();
    SCONFIG rate{DATA_RATE, 500000};
    SCONFIG_LIST list{1, &rate};
    EXPECT_EQ(PassThruIoctl(channel, SET_CONFIG, &list, nullptr), ERR_INVALID_BAUDRATE);
    rate.Value = 250000;
    EXPECT_EQ(PassThruIoctl(channel, SET_CONFIG, &list, nullptr), STATUS_NOERROR) << LastError();
    rate.Value = 0;
    ASSERT_EQ(PassThruIoctl(channel, GET_CONFIG, &list, nullptr), STATUS_NOERROR);
    EXPECT_EQ(rate.Value, 250000u);

    // Without a rate of its own the bus takes any: the channel's is reported.
    qsim::test::SetBusBehaviour(BusBehaviour{});
    rate.Value = 125000;
    EXPECT_EQ(PassThruIoctl(channel, SET_CONFIG, &list, nullptr), STATUS_NOERROR) << LastError();
    rate.Value = 0;
    ASSERT_EQ(PassThruIoctl(channel, GET_CONFIG, &list, nullptr), STATUS_NOERROR);
    EXPECT_EQ(rate.Value, 125000u);
}

// A _PS channel at another rate than its bus is refused when its pins put it
// on that bus, and keeps no pins.
TEST_F(RefusingBus, PinsThatPutAChannelOnABusOfAnotherRateAreRefused) {
    uint32_t channel = 0;
    ASSERT_EQ(PassThruConnect(device, CAN_PS, 0, 500000, &channel), STATUS_NOERROR) << LastError();
    BusBehaviour rated;
    rated.ownRate = 250000;
    rated.rateStatus = ERR_INVALID_BAUDRATE;
    qsim::test::SetBusBehaviour(rated);
    SCONFIG pins{J1962_PINS, 0x030B};
    SCONFIG_LIST list{1, &pins};
    EXPECT_EQ(PassThruIoctl(channel, SET_CONFIG, &list, nullptr), ERR_INVALID_BAUDRATE);
    pins.Value = 0xFFFF;
    ASSERT_EQ(PassThruIoctl(channel, GET_CONFIG, &list, nullptr), STATUS_NOERROR);
    EXPECT_EQ(pins.Value, 0u);
}

}  // namespace
