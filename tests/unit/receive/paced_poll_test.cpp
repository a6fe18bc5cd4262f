// Polls on a client's behalf against an adapter whose every read takes as
// long as one behind USB: a reader in a tight loop gets at most a fifth of
// the worker's time in the adapter, and still gets a frame within a poll's
// time plus the gap after it reached the adapter. The pacing clock is the
// test's: it moves only when the test or the fake's read moves it.
#include "driver/passthru/call_pacing.h"
#include "driver/requests/tick_period.h"
#include "receive_fixture.h"

namespace rxtest {
namespace {

constexpr uint64_t kReadCostUs = 500;  // one PassThruReadMsgs behind USB
constexpr uint64_t kRoundTripUs = 20;  // one request's hand-off, worker side

uint64_t gNowUs = 0;
uint64_t TestClock() { return gNowUs; }

class PacedPollTest : public ReceiveTest {
  protected:
    void SetUp() override {
        ReceiveTest::SetUp();
        gNowUs = 1000000;
        SetPacingClock(TestClock);
        ForgetConnectionPolls();
        fake::Fake().duringRead = [this] {
            gNowUs += readCostUs_;
            adapterUs_ += readCostUs_;
        };
    }
    void TearDown() override {
        SetPacingClock(nullptr);
        ForgetConnectionPolls();
        ReceiveTest::TearDown();
    }

    // One non-blocking read of client j at the test clock's now, which it
    // moves on by a hand-off's time; the read's result.
    int16_t ReadNow(int j) {
        gNowUs += kRoundTripUs;
        Bytes out;
        return Read(j, out);
    }
    int Polls() const { return fake::Fake().CountOf("PassThruReadMsgs"); }

    uint64_t readCostUs_ = kReadCostUs;
    uint64_t adapterUs_ = 0;
};

PASSTHRU_MSG Frame(uint8_t n) { return Rx(CAN, {0, 0, 0x01, 0x23, n}); }

// The gap after a poll is kPacedGapFactor times the poll's own duration;
// reads inside it answer "no message" without the adapter, the first read
// after it polls.
TEST_F(PacedPollTest, AnEmptyReadInsideThePollsGapAnswersWithoutTheAdapter) {
    int j = AddClient(KIND_CAN);
    EXPECT_EQ(ReadNow(j), 0);
    ASSERT_EQ(Polls(), 1);
    const uint64_t pollEnd = gNowUs;
    Queue(Frame(0x11));
    gNowUs = pollEnd + kPacedGapFactor * kReadCostUs - kRoundTripUs - 1;
    EXPECT_EQ(ReadNow(j), 0);  // one microsecond short of the gap
    EXPECT_EQ(Polls(), 1);
    EXPECT_EQ(ReadNow(j), 8);  // the gap has passed: this read polls and gets the frame
    EXPECT_EQ(Polls(), 2);
}

// Without the pacing every read of the empty queue is a PassThruReadMsgs, and
// the worker spends 96% of the loop inside the adapter on this one reader's
// behalf.
TEST_F(PacedPollTest, AReaderInATightLoopHoldsTheAdapterForAtMostAFifthOfTheTime) {
    int j = AddClient(KIND_CAN);
    const uint64_t start = gNowUs;
    int reads = 0;
    while (gNowUs - start < 200000) {  // 200 ms of the test clock
        EXPECT_EQ(ReadNow(j), 0);
        ++reads;
    }
    const uint64_t elapsed = gNowUs - start;
    EXPECT_GT(reads, Polls() * 4);  // most reads answered at once
    // At most one poll per poll and gap, plus the one the loop began with.
    EXPECT_LE(adapterUs_ * (kPacedGapFactor + 1), elapsed + kPacedGapFactor * kReadCostUs);
    EXPECT_GE(Polls(), 2);
}

// A frame that reaches the adapter at any moment of the gap is read by the
// tight loop within a poll's time plus the gap (and a hand-off).
TEST_F(PacedPollTest, AFrameThatReachesTheAdapterIsReadWithinAPollAndItsGap) {
    int j = AddClient(KIND_CAN);
    for (uint64_t offset : {uint64_t{0}, uint64_t{1}, uint64_t{700}, uint64_t{1999}, uint64_t{2000}, uint64_t{3100}}) {
        ForgetConnectionPolls();
        ASSERT_EQ(ReadNow(j), 0);  // a poll that found nothing
        gNowUs += offset;
        const uint64_t arrival = gNowUs;
        Queue(Frame(static_cast<uint8_t>(offset)));
        while (ReadNow(j) == 0) ASSERT_LT(gNowUs - arrival, 1000000u) << "offset " << offset;
        EXPECT_LE(gNowUs - arrival, kReadCostUs + kPacedGapFactor * kReadCostUs + kRoundTripUs) << "offset " << offset;
    }
}

// Every poll of the connection counts: the tick's poll opens a gap for the
// reads too, and a read that polled opens one for the blocking send's cycle.
// Each connection is paced on its own.
TEST_F(PacedPollTest, EveryPollOfTheConnectionOpensItsGapAndOnlyItsOwn) {
    int a = AddClient(KIND_CAN, 1, 0);
    ConnectData[1].ChannelID = static_cast<int32_t>(kChannel + 1);
    ConnectData[1].InUse = true;
    int b = AddClient(KIND_CAN, 1, 1);
    PollAllConnections();  // the tick
    ASSERT_EQ(Polls(), 2);
    EXPECT_EQ(ReadNow(a), 0);
    EXPECT_EQ(ReadNow(b), 0);
    EXPECT_EQ(Polls(), 2);
    gNowUs += kPacedGapFactor * kReadCostUs;
    EXPECT_EQ(ReadNow(a), 0);  // connection 0 polls; connection 1's gap has passed too, untouched
    ASSERT_EQ(Polls(), 3);
    EXPECT_EQ(fake::Fake().CallsOf("PassThruReadMsgs").back().args[0], kChannel);
    PollAllForClient();  // a blocking send's cycle: only connection 1 is due
    ASSERT_EQ(Polls(), 4);
    EXPECT_EQ(fake::Fake().CallsOf("PassThruReadMsgs").back().args[0], kChannel + 1);
    PollAllForClient();
    EXPECT_EQ(Polls(), 4);
}

// A poll that took long (the system held the worker up, or a drain of many
// frames) asks for no more than a tick period's gap: the tick polls at that
// cadence anyway.
TEST_F(PacedPollTest, TheGapIsAtMostATickPeriod) {
    int j = AddClient(KIND_CAN);
    readCostUs_ = 20000;
    EXPECT_EQ(ReadNow(j), 0);
    readCostUs_ = kReadCostUs;
    gNowUs += uint64_t{kTickPeriodMs} * 1000 - kRoundTripUs - 1;
    EXPECT_EQ(ReadNow(j), 0);
    EXPECT_EQ(Polls(), 1);
    EXPECT_EQ(ReadNow(j), 0);
    EXPECT_EQ(Polls(), 2);
}

// The queue is read without the adapter while it holds messages, and the
// overdue poll (a tick period without one) is not paced.
TEST_F(PacedPollTest, AQueueThatHoldsMessagesIsReadWithoutPolling) {
    int j = AddClient(KIND_CAN);
    for (uint8_t n = 0; n < 3; ++n) ASSERT_EQ(DeliverToClient(j, Frame(n)), 1);
    PollConnection(0);
    ASSERT_EQ(Polls(), 1);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(ReadNow(j), 8);
    EXPECT_EQ(Polls(), 1);
}

}  // namespace
}  // namespace rxtest
