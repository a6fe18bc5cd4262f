// The hardware status block: clients and traffic per protocol group on the
// caller's device, the battery voltage through the adapter, and the size rules.
#include <gtest/gtest.h>

#include <vector>

#include "connection_fixture.h"
#include "driver/diag/hardware_status.h"
#include "driver/passthru/call_pacing.h"

namespace {

using conntest::ConnectionTest;
using conntest::LogCapture;

// The pacing clock of the voltage reads is the test's: it moves only when a
// test moves it (standing still, every read is due at once).
uint64_t gNowUs = 0;
uint64_t TestClock() { return gNowUs; }

class HardwareStatusTest : public ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        gNowUs = 0;
        SetPacingClock(TestClock);
    }
    void TearDown() override {
        SetPacingClock(nullptr);
        ConnectionTest::TearDown();
    }
    static int16_t Status(int16_t clientId, std::vector<uint8_t>& block, int16_t size) {
        HwStatusRequest req;
        req.ClientID = clientId;
        req.fpchClientInfo = reinterpret_cast<char*>(block.data());
        req.InfoSize = size;
        return HandleHardwareStatus(&req);
    }
};

TEST_F(HardwareStatusTest, TwoClientsOnADeviceFillTheirGroups) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(1, "J1708"), 11);
    Client(10).Traffic.RxTrafficSeen = 1;
    ASSERT_EQ(Connect(9, "CAN"), 12);   // another device: not counted
    Fake().batteryMillivolts = 0x3164;  // 12.644 V
    Fake().ClearCalls();
    LogCapture log;
    std::vector<uint8_t> block(64, 0xAA);
    EXPECT_EQ(Status(11, block, 64), 0);
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 0x05;
    expected[1] = 2;     // clients with a connection
    expected[2] = 0x03;  // J1939: clients, traffic
    expected[3] = 1;
    expected[4] = 0x01;  // J1708: clients
    expected[5] = 1;
    expected[10] = 0x31;  // battery voltage, big-endian
    expected[11] = 0x64;
    EXPECT_EQ(block, expected);
    auto ioctl = Fake().CallsOf("PassThruIoctl");
    ASSERT_EQ(ioctl.size(), 1u);
    EXPECT_EQ(ioctl[0].args, (std::vector<uint32_t>{1, READ_VBATT}));  // the caller's device
    EXPECT_NE(log.IndexOf("   Battery Voltage: 12644"), -1);
}

TEST_F(HardwareStatusTest, EveryGroupCountsItsKinds) {
    for (const char* protocol : {"J1850_104K", "J1850_416K", "CAN_2", "J1939_2", "ISO15765", "ISO9141"})
        ASSERT_GT(Connect(1, protocol), 0) << protocol;
    ASSERT_GT(Connect(9, "CEC1"), 0);  // another device, another serial link
    std::vector<uint8_t> block(64, 0);
    ASSERT_EQ(Status(10, block, 64), 0);
    EXPECT_EQ(block[1], 6);
    EXPECT_EQ(block[8], 0x01);  // J1850, both speeds
    EXPECT_EQ(block[9], 2);
    EXPECT_EQ(block[12], 0x01);  // CAN_2
    EXPECT_EQ(block[13], 1);
    EXPECT_EQ(block[14], 0x01);  // J1939_2
    EXPECT_EQ(block[15], 1);
    EXPECT_EQ(block[16], 0x01);  // ISO15765
    EXPECT_EQ(block[17], 1);
    EXPECT_EQ(block[18], 0x01);  // ISO9141
    EXPECT_EQ(block[19], 1);
    EXPECT_EQ(block[20], 0);  // KWP2000
    EXPECT_EQ(block[22], 0);  // ALDL
}

TEST_F(HardwareStatusTest, SizeDecidesWhatIsWritten) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    struct Case {
        int16_t size;
        int written;
        bool voltage;
    };
    for (const Case& c : {Case{1, 1, false}, Case{11, 11, false}, Case{12, 12, true}, Case{100, 64, true},
                          Case{0, 0, false}, Case{-5, 0, false}}) {
        SCOPED_TRACE(c.size);
        Fake().ClearCalls();
        std::vector<uint8_t> block(128, 0xAA);
        EXPECT_EQ(Status(10, block, c.size), 0);
        for (int i = c.written; i < 128; ++i) ASSERT_EQ(block[i], 0xAA) << i;
        if (c.written >= 1) {
            EXPECT_EQ(block[0], c.written >= 2 ? 0x05 : 0x00);
        }
        EXPECT_EQ(Fake().CountOf("PassThruIoctl"), c.voltage ? 1 : 0);
        if (c.voltage) {
            EXPECT_EQ(block[11], static_cast<uint8_t>(12600 & 0xFF));
        }
    }
}

TEST_F(HardwareStatusTest, AFailedVoltageReadLeavesZerosAndStillSucceeds) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    Fake().FailNext("PassThruIoctl", ERR_NOT_SUPPORTED);
    LogCapture log;
    std::vector<uint8_t> block(16, 0xAA);
    EXPECT_EQ(Status(10, block, 16), 0);
    EXPECT_EQ(block[10], 0);
    EXPECT_EQ(block[11], 0);
    EXPECT_EQ(block[0], 0x05);
    EXPECT_NE(log.IndexOf("   Read Battery Voltage failed: 1"), -1);
}

// A client that asks for the status in a tight loop while each I/O control
// takes a millisecond (an adapter behind USB) holds the adapter for at most a
// fifth of the time; between reads the block carries the adapter's last
// reading, and another adapter is read on its own schedule.
TEST_F(HardwareStatusTest, VoltageReadsOfATightLoopArePacedAndKeepTheLastReading) {
    constexpr uint64_t kIoctlUs = 1000, kRoundTripUs = 20;
    ASSERT_EQ(Connect(1, "J1939"), 10);
    ASSERT_EQ(Connect(9, "CAN"), 11);
    gNowUs = 5000000;
    Fake().duringIoctl = [] { gNowUs += kIoctlUs; };
    Fake().ClearCalls();
    const uint64_t start = gNowUs;
    std::vector<uint8_t> block(16, 0);
    for (int n = 0; n < 1000; ++n) {  // 20 ms of round trips
        gNowUs += kRoundTripUs;
        ASSERT_EQ(Status(10, block, 16), 0);
        ASSERT_EQ((block[10] << 8) | block[11], 12600) << n;
    }
    const uint64_t reads = static_cast<uint64_t>(Fake().CountOf("PassThruIoctl"));
    EXPECT_GE(reads, 3u);
    EXPECT_LE(reads * kIoctlUs * (kPacedGapFactor + 1), gNowUs - start + kPacedGapFactor * kIoctlUs);

    Fake().batteryMillivolts = 13000;  // a new reading once the gap has passed
    gNowUs += kPacedGapFactor * kIoctlUs;
    ASSERT_EQ(Status(10, block, 16), 0);
    EXPECT_EQ((block[10] << 8) | block[11], 13000);
    Fake().batteryMillivolts = 13500;  // inside device 1's gap, device 9 is read
    ASSERT_EQ(Status(11, block, 16), 0);
    EXPECT_EQ((block[10] << 8) | block[11], 13500);
    EXPECT_EQ(Fake().CallsOf("PassThruIoctl").back().args[0], 2u);
}

TEST_F(HardwareStatusTest, InvalidClientsAreRefused) {
    std::vector<uint8_t> block(16, 0xAA);
    EXPECT_EQ(Status(10, block, 16), 148);
    EXPECT_EQ(Status(26, block, 16), 129);
    EXPECT_EQ(block[0], 0xAA);
}

}  // namespace
