// The wait of a write for room in a full transmit queue, with the kernel's
// answers scripted and the time a fake clock that only sleeps advance.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "j2534/socketcan/can_queue_wait.h"

namespace {

using qsim::QueueWaitLimits;

// Answers each try with the next scripted errno, and the last one for ever
// after; time passes only while the wait sleeps.
class ScriptedKernel final : public qsim::QueueWaitIo {
  public:
    explicit ScriptedKernel(std::vector<int> answers, bool busOff = false)
        : answers_(std::move(answers)), busOff_(busOff) {}
    int TrySend() override {
        int answer = answers_[tries < answers_.size() ? tries : answers_.size() - 1];
        ++tries;
        if (answer == 0) ++taken;
        return answer;
    }
    bool BusOff() override {
        ++busOffQuestions;
        return busOff_;
    }
    uint64_t NowUs() override { return nowUs; }
    void SleepUs(uint32_t us) override {
        sleeps.push_back(us);
        nowUs += us;
    }

    size_t tries = 0;
    int taken = 0;  // frames the kernel took
    int busOffQuestions = 0;
    uint64_t nowUs = 1000000;
    std::vector<uint32_t> sleeps;

  private:
    std::vector<int> answers_;
    bool busOff_;
};

constexpr QueueWaitLimits kLimits = {10000, 200};  // 10 ms in steps of 200 us
constexpr size_t kTriesInBound = 1 + 10000 / 200;

// A full queue for all tries but the last, which the kernel takes.
std::vector<int> FullUntilLastTry(size_t tries) {
    std::vector<int> answers(tries - 1, ENOBUFS);
    answers.push_back(0);
    return answers;
}

TEST(QueueWait, AFullQueueIsTriedAgainInStepsUntilTheKernelTakesTheFrameOnce) {
    struct Case {
        const char* what;
        std::vector<int> answers;
        int result;
        size_t tries;
        bool stalledAfter;
    } cases[] = {
        {"taken at once", {0}, 0, 1, false},
        {"room after two steps", {ENOBUFS, ENOBUFS, 0}, 0, 3, false},
        {"the socket's buffer full, then room", {EAGAIN, 0}, 0, 2, false},
        {"room just before the bound", FullUntilLastTry(kTriesInBound), 0, kTriesInBound, false},
        {"nothing leaves", {ENOBUFS}, ENOBUFS, kTriesInBound, true},
        {"taken down while waiting", {ENOBUFS, ENOBUFS, ENETDOWN}, ENETDOWN, 3, false},
        {"down: no wait", {ENETDOWN}, ENETDOWN, 1, false},
        {"removed: no wait", {ENODEV}, ENODEV, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedKernel kernel(c.answers);
        bool stalled = false;
        EXPECT_EQ(qsim::SendAwaitingRoom(kernel, stalled, kLimits), c.result);
        EXPECT_EQ(kernel.tries, c.tries);
        EXPECT_EQ(kernel.taken, c.result == 0 ? 1 : 0);
        EXPECT_EQ(stalled, c.stalledAfter);
        // One step between tries: neither a spin nor one long sleep.
        EXPECT_EQ(kernel.sleeps, std::vector<uint32_t>(c.tries - 1, kLimits.stepUs));
        EXPECT_LE(kernel.nowUs - 1000000, kLimits.boundUs);
    }
}

// A controller that is bus-off does not drain its queue: no wait, and the
// port is not stalled for it (the bus-off status tells why).
TEST(QueueWait, ABusOffControllerIsNotWaitedFor) {
    ScriptedKernel kernel({ENOBUFS}, true);
    bool stalled = false;
    EXPECT_EQ(qsim::SendAwaitingRoom(kernel, stalled, kLimits), ENOBUFS);
    EXPECT_EQ(kernel.tries, 1u);
    EXPECT_EQ(kernel.busOffQuestions, 1);
    EXPECT_TRUE(kernel.sleeps.empty());
    EXPECT_FALSE(stalled);
}

// Once a wait ran out, the port's next frames are tried once each, without
// waiting, until the kernel takes one; then a full queue is waited for again.
TEST(QueueWait, AStalledPortRefusesAtOnceUntilTheKernelTakesAFrameAgain) {
    bool stalled = false;
    ScriptedKernel dead({ENOBUFS});
    ASSERT_EQ(qsim::SendAwaitingRoom(dead, stalled, kLimits), ENOBUFS);
    ASSERT_TRUE(stalled);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ScriptedKernel still({ENOBUFS});
        EXPECT_EQ(qsim::SendAwaitingRoom(still, stalled, kLimits), ENOBUFS);
        EXPECT_EQ(still.tries, 1u);
        EXPECT_TRUE(still.sleeps.empty());
        EXPECT_TRUE(stalled);
    }
    ScriptedKernel drained({0});
    EXPECT_EQ(qsim::SendAwaitingRoom(drained, stalled, kLimits), 0);
    EXPECT_FALSE(stalled);
    ScriptedKernel busy({ENOBUFS, ENOBUFS, 0});
    EXPECT_EQ(qsim::SendAwaitingRoom(busy, stalled, kLimits), 0);
    EXPECT_EQ(busy.tries, 3u);
}

}  // namespace
