// A client that sends in a tight loop: after each write its next send waits,
// on its own thread, for as long as the write took (at most a tick period),
// so that the other clients' requests are answered in between. The pacing
// clock is the test's; the fake's write moves it on by what a write behind
// USB takes.
#include "driver/passthru/call_pacing.h"
#include "driver/traffic/traffic_priv.h"
#include "transmit_fixture.h"

namespace txtest {
namespace {

uint64_t gNowUs = 0;
uint64_t TestClock() { return gNowUs; }

class SendPacingTest : public TransmitTest {
  protected:
    void SetUp() override {
        TransmitTest::SetUp();
        gNowUs = 9000000;
        SetPacingClock(TestClock);
        fake::Fake().duringWrite = [this] { gNowUs += writeUs_; };
    }
    void TearDown() override {
        SetPacingClock(nullptr);
        TransmitTest::TearDown();
    }
    uint64_t writeUs_ = 1000;
};

const Bytes kCanFrame = {0x01, 0x18, 0xFE, 0xF1, 0x00, 0x11, 0x22};  // extended, 18FEF100, two data bytes

TEST_F(SendPacingTest, AWriteMakesTheSendersNextSendWaitAsLongAsItTook) {
    int16_t sender = AddClient(KIND_CAN, 3);
    AddClient(KIND_CAN, 4);  // a reader the sender's loop could starve
    const uint64_t otherTurn = NextSendTurnUs(4);
    ASSERT_EQ(Send(sender, kCanFrame).result, 0);
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(NextSendTurnUs(3), gNowUs + writeUs_);  // the write ended now
    EXPECT_EQ(NextSendTurnUs(4), otherTurn) << "another client's sends are not held";

    writeUs_ = 50000;  // a write the system held up: the wait is at most a tick period
    ASSERT_EQ(Send(sender, kCanFrame).result, 0);
    EXPECT_EQ(NextSendTurnUs(3), gNowUs + kLongestPacedGapUs);

    gNowUs += kLongestPacedGapUs;  // the turn has come: the next send goes at once
    WaitForSendTurn(3);
    ASSERT_EQ(Send(sender, kCanFrame).result, 0);
    EXPECT_EQ(Writes().size(), 3u);
}

// A client alone in the driver starves nobody: its sends go at the
// adapter's pace, however long its writes take.
TEST_F(SendPacingTest, AClientAloneInTheDriverNeverWaits) {
    int16_t sender = AddClient(KIND_CAN, 3);
    ASSERT_EQ(Send(sender, kCanFrame).result, 0);
    EXPECT_LE(NextSendTurnUs(3), gNowUs);
    AddClient(KIND_CAN, 6);  // once another client is there, the gap comes back
    ASSERT_EQ(Send(sender, kCanFrame).result, 0);
    EXPECT_EQ(NextSendTurnUs(3), gNowUs + writeUs_);
}

// A refused message never reaches the adapter and asks for no wait.
TEST_F(SendPacingTest, AMessageRefusedBeforeTheWriteLeavesTheTurnAlone) {
    int16_t sender = AddClient(KIND_CAN, 5);
    const uint64_t before = NextSendTurnUs(5);
    EXPECT_NE(Send(sender, Bytes{0x07, 0x00}).result, 0);  // CAN message type 7
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(NextSendTurnUs(5), before);
}

}  // namespace
}  // namespace txtest
