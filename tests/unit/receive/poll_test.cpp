// The receive poll: reads of 50, failed and oversized reads, the J1939
// services first, the traffic-seen aging and the re-entry guard.
#include "driver/requests/tick_period.h"
#include "receive_fixture.h"

namespace rxtest {
namespace {

PASSTHRU_MSG CanFrame(uint8_t n) { return Rx(CAN, {0, 0, 1, 0x23, n}); }

TEST_F(ReceiveTest, AFullReadOf50IsFollowedByAnotherRead) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 99; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 2);  // 50, then 49 ends the poll
    EXPECT_EQ(QueueCount(j), 99u);
    auto reads = fake::Fake().CallsOf("PassThruReadMsgs");
    EXPECT_EQ(reads[0].args, (std::vector<uint32_t>{kChannel, 50, 0}));
    EXPECT_TRUE(Logged("Got some messages 50"));
    EXPECT_TRUE(Logged("Got some messages 49"));
}

// A library that leaves the count at 50 on an error once spun the worker
// for ever; now a failed read counts as empty.
TEST_F(ReceiveTest, AFailedReadEndsThePollWhateverCountItLeft) {
    int j = AddClient(KIND_CAN);
    fake::Fake().reportedReadCount = 50;
    fake::Fake().FailAlways("PassThruReadMsgs", ERR_FAILED);
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 1);
    EXPECT_EQ(QueueCount(j), 0u);
    EXPECT_TRUE(Logged("PassThruReadMsgs returned 7"));
}

TEST_F(ReceiveTest, ACountAboveFiftyIsClamped) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 50; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    fake::Fake().reportedReadCount = 5000;
    fake::Fake().FailNext("PassThruReadMsgs", STATUS_NOERROR);
    // An empty buffer with the count left at 5000 is no second full read.
    fake::Fake().FailAlways("PassThruReadMsgs", ERR_BUFFER_EMPTY);
    PollConnection(0);
    EXPECT_EQ(QueueCount(j), 50u);
    EXPECT_TRUE(Logged("Got some messages 50"));
}

// An overflow report still delivers what the read returned, and a full read
// that reports it is followed by another at once: the adapter's buffer is
// full exactly then.
TEST_F(ReceiveTest, AFullReadThatReportsAnOverflowKeepsDraining) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 120; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    fake::Fake().FailNext("PassThruReadMsgs", ERR_BUFFER_OVERFLOW);
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 3);  // 50 with the overflow, 50, then 20
    EXPECT_EQ(QueueCount(j), 120u);
    EXPECT_TRUE(Logged("PassThruReadMsgs returned 18"));
    for (int n = 0; n < 120; ++n) ASSERT_EQ(ReadBytes(j).back(), n);
}

// Only a second report in a row ends the poll: a clean full read between
// two overflows starts the count again, and the drain goes on.
TEST_F(ReceiveTest, AnOverflowAfterACleanReadKeepsDraining) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 170; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    fake::Fake().FailNext("PassThruReadMsgs", ERR_BUFFER_OVERFLOW);
    fake::Fake().FailNext("PassThruReadMsgs", STATUS_NOERROR);
    fake::Fake().FailNext("PassThruReadMsgs", ERR_BUFFER_OVERFLOW);
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 4);  // 50 overflowed, 50, 50 overflowed, 20
    EXPECT_EQ(QueueCount(j), 170u);
}

// A short read that reports an overflow ends the poll like any short read.
TEST_F(ReceiveTest, AShortReadThatReportsAnOverflowEndsThePoll) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 30; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    fake::Fake().FailNext("PassThruReadMsgs", ERR_BUFFER_OVERFLOW);
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 1);
    EXPECT_EQ(QueueCount(j), 30u);
}

// A library that reports the overflow on every read with its count left at
// 50 does not hold the worker: the second report in a row ends the poll.
TEST_F(ReceiveTest, AnOverflowReportedOnEveryFullReadEndsThePoll) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 200; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    fake::Fake().FailAlways("PassThruReadMsgs", ERR_BUFFER_OVERFLOW);
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 2);
    EXPECT_EQ(QueueCount(j), 100u);
    fake::Fake().reportedReadCount = 50;
    fake::Fake().pendingRx.clear();
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 4);
}

TEST_F(ReceiveTest, TwoClientsOfOneChannelEachGetEveryMessage) {
    int a = AddClient(KIND_CAN);
    int b = AddClient(KIND_CAN);
    int other = AddClient(KIND_CAN, 1, 1);  // on another connection
    for (int n = 0; n < 3; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    PollConnection(0);
    EXPECT_EQ(QueueCount(a), 3u);
    EXPECT_EQ(QueueCount(b), 3u);
    EXPECT_EQ(QueueCount(other), 0u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(ReadBytes(a).back(), n);
        EXPECT_EQ(ReadBytes(b).back(), n);
    }
    EXPECT_TRUE(Logged("Client Match Client Index 1, Conn Index 0"));
    EXPECT_TRUE(Logged("RPMessageReceive"));
}

TEST_F(ReceiveTest, ALoopbackWithoutExtraDataIndexIsRepaired) {
    int j = AddClient(KIND_CAN);
    PASSTHRU_MSG msg = Loopback(5, CAN, {0, 0, 1, 0x23, 0x09});
    msg.ExtraDataIndex = 0;
    Queue(msg);
    PollConnection(0);
    EXPECT_TRUE(Logged("   RX Process a loopback"));
    EXPECT_EQ(ReadBytes(j).back(), 0x09);
}

TEST_F(ReceiveTest, ReceptionOffTakesNothingButStillSeesTraffic) {
    int j = AddClient(KIND_CAN);
    ClientData[j].Settings.ReceiveEnabled = 0;
    ClientData[j].Traffic.RxTrafficSeen = 0;
    Queue(CanFrame(1));
    PollConnection(0);
    EXPECT_EQ(QueueCount(j), 0u);
    EXPECT_EQ(ClientData[j].Traffic.RxTrafficSeen, 1);
}

// The aging compares the time since the last traffic (unsigned), so a
// LastRxTick taken just before the tick count wrapped ages normally.
TEST_F(ReceiveTest, TrafficSeenAgesAfterASecondWithoutTraffic) {
    int j = AddClient(KIND_CAN);
    TrafficClientState& traffic = ClientData[j].Traffic;
    traffic.RxTrafficSeen = 1;
    traffic.LastRxTick = plat::TickCount() - 500;
    PollConnection(0);
    EXPECT_EQ(traffic.RxTrafficSeen, 1);
    traffic.LastRxTick = plat::TickCount() - 1100;
    PollConnection(0);
    EXPECT_EQ(traffic.RxTrafficSeen, 0);
    Queue(CanFrame(1));
    PollConnection(0);
    EXPECT_EQ(traffic.RxTrafficSeen, 1);
    EXPECT_LT(plat::TickCount() - traffic.LastRxTick, 1000u);  // set to the tick count just now
}

TEST(TrafficAging, IsWrapSafe) {
    EXPECT_FALSE(RxTrafficAged(500, 400));          // 100 ms, early after the count's start
    EXPECT_FALSE(RxTrafficAged(5, 0xFFFFFF00u));    // 261 ms across the wrap
    EXPECT_TRUE(RxTrafficAged(2000, 0xFFFFFF00u));  // 2256 ms across the wrap
    EXPECT_FALSE(RxTrafficAged(10000, 8980));       // exactly 1020 ms
    EXPECT_TRUE(RxTrafficAged(10000, 8979));
}

// A library that pumps the worker's messages inside PassThruReadMsgs must
// not start a second poll over the shared receive buffer.
TEST_F(ReceiveTest, APollStartedInsideAReadDoesNothing) {
    int j = AddClient(KIND_CAN);
    for (int n = 0; n < 3; ++n) Queue(CanFrame(static_cast<uint8_t>(n)));
    int nested = 0;
    fake::Fake().duringRead = [&] {
        if (nested++ == 0) {
            PollAllConnections();
            Bytes out;
            EXPECT_EQ(Read(j, out), 0);  // a read of the empty queue polls too
        }
    };
    PollConnection(0);
    EXPECT_EQ(fake::Fake().CountOf("PassThruReadMsgs"), 1);
    EXPECT_EQ(QueueCount(j), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(ReadBytes(j).back(), n);
}

TEST_F(ReceiveTest, NothingIsDeliveredWhileTheDriverIsDetached) {
    int j = AddClient(KIND_CAN);
    DriverProcessDetach();
    EXPECT_EQ(DeliverToClient(j, CanFrame(1)), 0);
    EXPECT_EQ(QueueCount(j), 0u);
}

// Readers that keep the worker busy hold off the tick: a read polls its
// channel itself once the last poll is a tick period old, even while its
// queue still holds messages.
TEST_F(ReceiveTest, AReadPollsItsChannelWhenTheLastPollIsATickOld) {
    int j = AddClient(KIND_CAN);
    PollConnection(0);
    ASSERT_EQ(DeliverToClient(j, Rx(CAN, {0, 0, 0x01, 0x23, 0xA1})), 1);
    Queue(Rx(CAN, {0, 0, 0x01, 0x23, 0xB2}));
    gPacingNowUs += uint64_t{kTickPeriodMs} * 1000;  // the last poll is a tick period old
    Bytes out;
    ASSERT_GT(Read(j, out), 0);
    EXPECT_EQ(out.back(), 0xA1);
    EXPECT_EQ(QueueCount(j), 1u);  // the waiting frame came in with that read
    EXPECT_EQ(ReadBytes(j).back(), 0xB2);
}

}  // namespace
}  // namespace rxtest
