// The tick under load: a worker whose queue never empties still ticks when a
// period has passed since its last tick, once per period and never more
// often, with no burst to catch up after a long message; an idle worker is
// woken by the platform timer, which ticks only when a tick is due. The
// worker's clock is the test's: each message moves it on by a step, and the
// adapter's receive poll (the first thing a tick does) notes the time it ran
// at.
#include "worker_fixture.h"

#include <mutex>

#include "driver/api/tick_schedule.h"

namespace {

// Any id the worker passes over: the message costs nothing but its turn.
constexpr uint32_t kFillerMessage = plat::kUserMessageBase + 15;
constexpr uint64_t kStartUs = 5000000000u;  // far from 0, so that no period has passed "since 0"
constexpr uint64_t kPeriodUs = 31000;

std::atomic<uint64_t> ClockUs{kStartUs};
uint64_t TestClock() { return ClockUs.load(); }

// The stream of filler messages: each one, when the worker takes it, moves
// the clock on and posts the next, so the queue is never empty while it
// runs (and a timer message, which waits for an empty queue, never comes).
struct Stream {
    std::atomic<int> left{0};
    uint64_t stepUs = 0;
    TestGate* end = nullptr;
};
Stream TheStream;

void FeedStream(uint32_t message) {
    if (message != kFillerMessage) return;
    ClockUs += TheStream.stepUs;
    if (TheStream.left.fetch_sub(1) > 1) {
        plat::PostToThread(WorkerThreadId(), kFillerMessage, 0, 0);
    } else {
        TheStream.end->Open();
    }
}

class TickUnderLoadTest : public WorkerTest {
  protected:
    void SetUp() override {
        WorkerTest::SetUp();
        ClockUs = kStartUs;
        SetTickClock(TestClock);
        // Set before the worker exists: it only reads it.
        fake::Fake().duringRead = [this] {
            std::lock_guard<std::mutex> guard(lock);
            pollsAtUs.push_back(ClockUs.load());
        };
    }
    void TearDown() override {
        WorkerTest::TearDown();
        SetTickClock(nullptr);
    }

    // The times of the ticks while `messages` messages pass, each `stepUs`
    // after the one before.
    std::vector<uint64_t> TicksDuring(int messages, uint64_t stepUs) {
        TestGate end;
        TheStream.left = messages;
        TheStream.stepUs = stepUs;
        TheStream.end = &end;
        {
            std::lock_guard<std::mutex> guard(lock);
            pollsAtUs.clear();
        }
        SetWorkerMessageHook(FeedStream);
        EXPECT_TRUE(plat::PostToThread(WorkerThreadId(), kFillerMessage, 0, 0));
        EXPECT_TRUE(end.Pass()) << "the stream of messages did not end";
        // A round trip behind the last message, so that its tick (if due)
        // has run; the clock stands still now, so this one adds none.
        char status[16] = {};
        EXPECT_EQ(RP1210_GetHardwareStatus(10, status, sizeof status, 0), 0);
        SetWorkerMessageHook(nullptr);
        std::lock_guard<std::mutex> guard(lock);
        return pollsAtUs;
    }

    size_t Polls() {
        std::lock_guard<std::mutex> guard(lock);
        return pollsAtUs.size();
    }

    std::mutex lock;
    std::vector<uint64_t> pollsAtUs;
};

struct LoadCase {
    const char* what;
    int messages;
    uint64_t stepUs;
    int ticks;
};

const LoadCase kLoads[] = {
    {"a period has not passed yet", 30, 1000, 0},
    {"the first tick one period after the start", 31, 1000, 1},
    {"one tick per 31 messages of 1 ms", 100, 1000, 3},
    // Ticks at 40, 80 ... 280 ms: a period counts from the last tick, so a
    // late tick is not followed by an early one (a cadence would give 9).
    {"messages of 10 ms: a tick every 40 ms", 30, 10000, 7},
    // Each message outlasts three periods: one tick after it, not four.
    {"messages of 100 ms: one tick each, no burst", 5, 100000, 5},
    {"a clock that stands still: no tick", 200, 0, 0},
};

TEST_F(TickUnderLoadTest, TicksWhenDueWhileTheQueueNeverEmpties) {
    for (const LoadCase& load : kLoads) {
        SCOPED_TRACE(load.what);
        ASSERT_EQ(ConnectJ1939(), 10);
        uint64_t startUs = ClockUs.load();
        std::vector<uint64_t> ticks = TicksDuring(load.messages, load.stepUs);

        EXPECT_EQ(static_cast<int>(ticks.size()), load.ticks);
        uint64_t lastUs = startUs;
        for (uint64_t tickUs : ticks) {
            EXPECT_GE(tickUs - lastUs, kPeriodUs) << "a tick came before a period had passed since the last";
            lastUs = tickUs;
        }
        // Afresh for the next case: a new worker starts its period anew.
        DriverProcessDetach();
        DriverProcessAttach();
    }
}

// With no message waiting, the timer's messages come every period of real
// time; while the test's clock stands still they find no tick due and wait
// again, and once the clock has moved a period on the next one ticks, once.
TEST_F(TickUnderLoadTest, TheTimerWakesAnIdleWorkerOnlyForATickThatIsDue) {
    ASSERT_EQ(ConnectJ1939(), 10);
    {
        std::lock_guard<std::mutex> guard(lock);
        pollsAtUs.clear();
    }
    plat::SleepMs(5 * 31);  // several timer periods of real time
    EXPECT_EQ(Polls(), 0u) << "a timer message ticked before a period had passed on the worker's clock";

    ClockUs += kPeriodUs;
    ASSERT_TRUE(Eventually([this] { return Polls() >= 1; })) << "the timer did not wake the idle worker";
    plat::SleepMs(5 * 31);
    EXPECT_EQ(Polls(), 1u) << "the timer ticked again without a period passing";
}

}  // namespace
